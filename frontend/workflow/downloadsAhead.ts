// Downloads for a run that handles its files in order: the next files' downloads
// run while the run waits for one, so a download that hangs until its time-out
// holds up only its own file's write, never the other downloads.

export interface DownloadsAhead<T> {
  /** The download of `key`: the one started ahead, or one started now. Each key is taken once. */
  take(key: string): Promise<T>;
  /** The run will not take `key`; a download started for it is dropped. */
  release(key: string): void;
}

export interface AheadLimits {
  /** Downloads running at once. */
  inFlight: number;
  /** Downloads started but not yet taken, running or done (bounds what is held in memory). */
  ahead: number;
}

export const EXPORT_DOWNLOADS: AheadLimits = { inFlight: 4, ahead: 8 };

/** Starts `download(key)` for `keys` in their order, within `limits`, as the run takes them. */
export function downloadsAhead<T>(
  keys: readonly string[],
  download: (key: string) => Promise<T>,
  limits: AheadLimits = EXPORT_DOWNLOADS,
): DownloadsAhead<T> {
  const started = new Map<string, Promise<T>>();
  const done = new Set<string>();
  let next = 0;
  let running = 0;
  let waiting = 0; // started and neither taken nor released

  const start = (key: string, counted: boolean): Promise<T> => {
    running += 1;
    if (counted) waiting += 1;
    const promise = Promise.resolve()
      .then(() => download(key))
      .finally(() => {
        running -= 1;
        pump();
      });
    // Marks the rejection as handled here only: the caller awaits `promise` and gets it.
    promise.catch(() => undefined);
    if (counted) started.set(key, promise);
    return promise;
  };

  const pump = () => {
    while (next < keys.length && running < limits.inFlight && waiting < limits.ahead) {
      const key = keys[next++];
      if (!started.has(key) && !done.has(key)) start(key, true);
    }
  };

  const finish = (key: string): Promise<T> | undefined => {
    if (done.has(key)) return undefined;
    done.add(key);
    const promise = started.get(key);
    if (promise) {
      started.delete(key);
      waiting -= 1;
    }
    pump();
    return promise;
  };

  pump();
  return {
    take(key) {
      if (done.has(key)) throw new Error(`download ${key} was already taken`);
      return finish(key) ?? start(key, false);
    },
    release(key) {
      finish(key);
    },
  };
}
