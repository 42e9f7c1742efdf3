// Test helper: the stand-in service (plain JavaScript) with the types our tests use.
export interface StandinRequest {
  server: "api" | "storage";
  method: string;
  path: string;
  route: string;
  query: Record<string, string>;
  headers: Record<string, string | undefined>;
  body: unknown;
  rawBody: string | null;
  size: number;
  at: number;
}

export interface Standin {
  apiBase: string;
  apiOrigin: string;
  storageOrigin: string;
  caPath: string | null;
  requests: StandinRequest[];
  documents: Map<string, Record<string, unknown>>;
  setKnobs(knobs: Record<string, unknown>): void;
  resetKnobs(): void;
  reset(): void;
  close(): Promise<void>;
}

export interface StandinOptions {
  apiPort?: number;
  storagePort?: number;
  certDir?: string;
  storageScheme?: "http" | "https";
  storageHost?: string;
}

// Resolved at run time (a literal `new URL(…, import.meta.url)` would be turned into an asset address).
const here = import.meta.url;
const SERVER_MODULE = new URL("../../tools/standin/server.mjs", here).href;

export async function startStandin(options: StandinOptions = {}): Promise<Standin> {
  const mod = (await import(/* @vite-ignore */ SERVER_MODULE)) as {
    startStandin(options: StandinOptions): Promise<Standin>;
  };
  return mod.startStandin({ apiPort: 0, storagePort: 0, ...options });
}
