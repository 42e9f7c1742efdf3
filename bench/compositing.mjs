// The WebKit compositing modes a desktop benchmark runs in: first as users run
// the app (compositing on, as the run command and a desktop start it), then
// with compositing off beside it. AMBREL_BENCH_COMPOSITING=on or =off runs one.
export function compositingModes() {
  const only = process.env.AMBREL_BENCH_COMPOSITING;
  const modes = [
    { name: "compositing on", compositing: true },
    { name: "compositing off", compositing: false },
  ];
  if (only === undefined || only === "" || only === "both") return modes;
  const picked = modes.filter((m) => m.name === `compositing ${only}`);
  if (picked.length === 0) throw new Error(`AMBREL_BENCH_COMPOSITING must be on, off or both: ${only}`);
  return picked;
}
