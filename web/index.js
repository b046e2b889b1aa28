// Sends the page on to the inspector, with the address's #token=… along.
location.replace(`inspector/index.html${location.hash}`);
