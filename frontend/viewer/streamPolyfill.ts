// WebKit's ReadableStream lacks async iteration, which pdf.js uses when it
// reads a document's data. Defines it from getReader() where it is missing.

interface IterableStreamPrototype {
  getReader(): ReadableStreamDefaultReader<unknown>;
  [Symbol.asyncIterator]?: unknown;
}

export function installStreamAsyncIterator(proto: IterableStreamPrototype | undefined = globalThis.ReadableStream?.prototype): boolean {
  if (!proto || typeof proto[Symbol.asyncIterator] === "function") return false;
  Object.defineProperty(proto, Symbol.asyncIterator, {
    configurable: true,
    writable: true,
    value: async function* streamIterator(this: IterableStreamPrototype) {
      const reader = this.getReader();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          yield value;
        }
      } finally {
        reader.releaseLock();
      }
    },
  });
  return true;
}
