// What the large-trace test and its measurement share: how long the page
// takes to show a dropped trace's first rows, and to show its call again.

/**
 * Waits for the first reference and selection rows after a drop at
 * droppedAt (the page's clock). Resolves with {elapsed, marks}, marks the
 * page's own timing marks since the drop; throws with what the page said
 * if it refused the file.
 */
export async function firstRowsAfterDrop(page, droppedAt) {
  const shownAt = await page.waitForFunction(
    () => {
      const ref = document.querySelector('[data-testid="ref-row"]');
      const item = document.querySelector('[data-testid="selection-row"]');
      const message = document.querySelector('[data-testid="message"]:not([hidden])');
      if (message) return { message: message.textContent };
      return ref && item ? performance.now() : false;
    },
    { polling: "raf", timeout: 300000 },
  );
  const shown = await shownAt.jsonValue();
  if (typeof shown !== "number") throw new Error(`the page said: ${shown.message}`);
  const marks = await page.evaluate(
    (at) =>
      performance
        .getEntriesByType("mark")
        .filter((mark) => mark.name.startsWith("inspector:") && mark.startTime >= at)
        .map((mark) => `${mark.name.slice(10)} ${Math.round(mark.startTime - at)}`)
        .join(", "),
    droppedAt,
  );
  return { elapsed: shown - droppedAt, marks: `${marks} ms` };
}

/**
 * Chooses the shown file's first call again, from the list, and resolves
 * with the milliseconds until its rows are back.
 */
export async function chooseCallAgain(page) {
  return page.evaluate(async () => {
    const row = document.querySelector('[data-testid="call-row"]');
    const detail = document.querySelector('[data-testid="detail"]');
    const before = detail.querySelector('[data-testid="call-detail"]');
    // Shown again means whole again: its selection's items too, if it had any.
    const wanted = ['[data-testid="ref-row"]', ...(before?.querySelector('[data-testid="selection-row"]') ? ['[data-testid="selection-row"]'] : [])];
    const start = performance.now();
    row.click();
    for (;;) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = detail.querySelector('[data-testid="call-detail"]');
      if (now && now !== before && wanted.every((selector) => now.querySelector(selector))) return performance.now() - start;
      if (performance.now() - start > 120000) throw new Error("the call was not shown again");
    }
  });
}
