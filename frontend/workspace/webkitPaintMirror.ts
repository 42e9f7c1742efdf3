// WebKit web views sometimes fail to repaint after rules are inserted into a
// style sheet through the CSS object model (as Fluent's styling engine does).
// The mirror keeps a copy of every rule as the text of one <style> element, the
// last child of <head>, which makes WebKit apply them. Chromium-based views skip it.

export const PAINT_MIRROR_ATTRIBUTE = "data-webkit-paint-mirror";

export interface PaintMirror {
  /** Runs a sync now (what each scheduled frame does). */
  syncNow(): void;
  /** Number of syncs so far. */
  readonly syncCount: number;
  /** Stops observing; the element stays. */
  stop(): void;
}

/** True for a WebKit web view that is not Chromium-based (Chrome, Chromium, Edge). */
export function needsPaintMirror(userAgent: string): boolean {
  if (/(Chrome|Chromium|Edg)\//.test(userAgent)) return false;
  return userAgent.includes("AppleWebKit");
}

function ruleTextOf(doc: Document, mirror: HTMLStyleElement | null): string {
  let text = "";
  for (const style of Array.from(doc.querySelectorAll("style"))) {
    if (style === mirror) continue;
    try {
      const rules = style.sheet?.cssRules;
      if (!rules) continue;
      for (let i = 0; i < rules.length; i++) text += rules[i].cssText + "\n";
    } catch {
      // a sheet whose rules cannot be read is left out
    }
  }
  return text;
}

export function startPaintMirror(doc: Document, userAgent: string): PaintMirror | null {
  if (!needsPaintMirror(userAgent)) return null;
  const view = doc.defaultView ?? window;
  let mirror: HTMLStyleElement | null = null;
  let scheduled = false;
  let syncCount = 0;
  let stopped = false;
  const observe = () => observer.observe(doc, { childList: true, subtree: true });

  const sync = () => {
    scheduled = false;
    syncCount++;
    const text = ruleTextOf(doc, mirror);
    if (!mirror) {
      mirror = doc.createElement("style");
      mirror.setAttribute(PAINT_MIRROR_ATTRIBUTE, "");
    }
    observer.disconnect();
    if (doc.head.lastChild !== mirror) doc.head.appendChild(mirror);
    if (mirror.textContent !== text) mirror.textContent = text;
    if (!stopped) observe();
  };

  const schedule = () => {
    if (scheduled || stopped) return;
    scheduled = true;
    view.requestAnimationFrame(sync);
  };

  const proto = view.CSSStyleSheet.prototype;
  const insertRule = proto.insertRule;
  proto.insertRule = function (this: CSSStyleSheet, rule: string, index?: number): number {
    const result = insertRule.call(this, rule, index);
    schedule();
    return result;
  };

  // Only changes that can alter the rules or the mirror's place call for a sync:
  // rows coming and going (a scrolling table) leave the rule text as it was.
  const touchesStyles = (node: Node) =>
    node.nodeName === "STYLE" || (node.nodeType === 1 && (node as Element).querySelector("style") !== null);
  const relevant = (record: MutationRecord) =>
    record.target === doc.head ||
    record.target.nodeName === "STYLE" ||
    Array.from(record.addedNodes).some(touchesStyles) ||
    Array.from(record.removedNodes).some(touchesStyles);
  const observer = new view.MutationObserver((records) => {
    if (records.some(relevant)) schedule();
  });
  observe();
  schedule();
  view.setTimeout(schedule, 50);
  view.setTimeout(schedule, 300);

  return {
    syncNow: sync,
    get syncCount() {
      return syncCount;
    },
    stop() {
      stopped = true;
      observer.disconnect();
      proto.insertRule = insertRule;
    },
  };
}

export function installWebKitPaintMirror(): void {
  startPaintMirror(document, navigator.userAgent);
}
