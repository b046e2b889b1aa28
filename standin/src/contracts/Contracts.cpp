// filled in by the stand-in work
