// Runs a page script in a jsdom page with a recording bridge, clicks every
// element marked data-click and prints what happened as JSON.
// usage: node page_harness.cjs <jsdom module> <script file> <html file>
const fs = require("fs");
const [jsdomModule, scriptFile, htmlFile] = process.argv.slice(2);
const { JSDOM, VirtualConsole } = require(jsdomModule);

const virtualConsole = new VirtualConsole();  // jsdom reports unimplemented navigation; not ours
const dom = new JSDOM(fs.readFileSync(htmlFile, "utf8"), {
  runScripts: "outside-only",
  url: "http://app.localhost/index.html",
  virtualConsole,
});
const w = dom.window;
const calls = [];
w.__AMBREL__ = Object.freeze({
  invoke(cmd, args) {
    calls.push({ cmd, args });
    return Promise.reject("refused");
  },
  fileUrl: (p) => p,
});
w.eval(fs.readFileSync(scriptFile, "utf8"));

setTimeout(() => {
  const clicks = [];
  for (const el of w.document.querySelectorAll("[data-click]")) {
    const before = calls.length;
    const ev = new w.MouseEvent("click", { bubbles: true, cancelable: true });
    el.dispatchEvent(ev);
    clicks.push({ id: el.id, prevented: ev.defaultPrevented, opened: calls.slice(before).map((c) => c.args.path) });
  }
  const globals = {};
  for (const name of ["__AMBREL_OS__"]) {
    if (name in w) globals[name] = { value: w[name], frozen: Object.isFrozen(w[name]) };
  }
  setTimeout(() => {
    process.stdout.write(JSON.stringify({ clicks, calls: calls.map((c) => c.cmd), globals }));
  }, 0);
}, 0);
