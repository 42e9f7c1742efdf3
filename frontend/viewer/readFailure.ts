// The first failed range read of one opened document. pdf.js's range transport
// has no way to fail a request, so the failure is told to whoever holds the
// document now (the prefetch, then the viewer), at once when it came earlier.

export class ReadFailure {
  private first: Error | null = null;
  private readonly listeners = new Set<(error: Error) => void>();

  get error(): Error | null {
    return this.first;
  }

  report(error: Error): void {
    if (this.first) return;
    this.first = error;
    const listeners = [...this.listeners];
    this.listeners.clear();
    for (const listener of listeners) listener(error);
  }

  /** Calls `listener` with the failure when it comes (at once when it has); answers a function that stops listening. */
  listen(listener: (error: Error) => void): () => void {
    if (this.first) {
      listener(this.first);
      return () => undefined;
    }
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** The outcome of `work`, or a rejection with the failure when that comes first. */
  race<T>(work: Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const stop = this.listen(reject);
      work.then(
        (value) => {
          stop();
          resolve(value);
        },
        (err: unknown) => {
          stop();
          reject(err);
        },
      );
    });
  }
}
