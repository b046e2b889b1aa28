// A list that renders only the rows on screen, so that a call with a hundred
// thousand references scrolls as easily as one with ten. Rows have one fixed
// height; a row's content that does not fit is cut, and shown whole where
// the row is opened.
//
// The list owns its viewport element: a scrolling box holding a spacer as
// tall as every row together, and the visible rows placed on it.

const OVERSCAN = 8;

export class VirtualList {
  /**
   * viewport: the scrolling element. renderRow(index) makes the element of
   * row index. maxRows: at most this many rows tall (the viewport's height
   * then stays fixed), or 0 to fill the height the page's layout gives it.
   */
  constructor(viewport, { rowHeight, renderRow, count = 0, maxRows = 0 }) {
    this.viewport = viewport;
    this.rowHeight = rowHeight;
    this.renderRow = renderRow;
    this.maxRows = maxRows;
    this.count = 0;
    this.first = 0;
    this.last = 0;
    this.scheduled = 0;
    viewport.classList.add("virtual-list");
    this.spacer = document.createElement("div");
    this.spacer.className = "virtual-spacer";
    viewport.replaceChildren(this.spacer);
    viewport.addEventListener("scroll", () => this.schedule(), { passive: true });
    if (typeof ResizeObserver === "function") {
      this.resizer = new ResizeObserver(() => this.schedule());
      this.resizer.observe(viewport);
    }
    this.setCount(count);
  }

  /** Sets the number of rows and renders again (rows are made afresh). */
  setCount(count) {
    this.count = count;
    this.spacer.style.height = `${count * this.rowHeight}px`;
    if (this.maxRows > 0) this.viewport.style.height = `${Math.max(1, Math.min(count, this.maxRows)) * this.rowHeight + 2}px`;
    this.refresh();
  }

  /** Renders the visible rows again, for instance after a selection. */
  refresh() {
    this.first = -1;
    this.render();
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = requestAnimationFrame(() => {
      this.scheduled = 0;
      this.render();
    });
  }

  render() {
    // Before the first layout the viewport may report no height: render a
    // screenful anyway, so that the first rows show at once.
    const height = this.viewport.clientHeight || (this.maxRows || 40) * this.rowHeight;
    const top = this.viewport.scrollTop;
    const first = Math.max(0, Math.floor(top / this.rowHeight) - OVERSCAN);
    const last = Math.min(this.count, Math.ceil((top + height) / this.rowHeight) + OVERSCAN);
    if (first === this.first && last === this.last) return;
    this.first = first;
    this.last = last;
    const rows = [];
    for (let i = first; i < last; ++i) {
      const row = this.renderRow(i);
      row.classList.add("virtual-row");
      row.style.transform = `translateY(${i * this.rowHeight}px)`;
      row.style.height = `${this.rowHeight}px`;
      row.dataset.index = String(i);
      rows.push(row);
    }
    this.spacer.replaceChildren(...rows);
  }

  /** Scrolls so that row index is in view. */
  scrollToIndex(index) {
    const top = index * this.rowHeight;
    const height = this.viewport.clientHeight;
    if (top < this.viewport.scrollTop) this.viewport.scrollTop = top;
    else if (top + this.rowHeight > this.viewport.scrollTop + height) this.viewport.scrollTop = top + this.rowHeight - height;
    this.render();
  }

  /** Stops watching the viewport's size. */
  dispose() {
    this.resizer?.disconnect();
    if (this.scheduled) cancelAnimationFrame(this.scheduled);
  }
}
