// The one client of the processing service. Every request goes through
// `ApiClient.request`: base URL, JSON headers, bearer token, the 429 back-off,
// the time-out and the mapping of error answers to `ApiException`.
import { hostAppVersion } from "./environment";

export const PRODUCT_API_BASE = "https://api.fendrowlabs.com/api/v1";

/** Build-time default base; test and development builds point it at the local stand-in. */
export const DEFAULT_API_BASE: string =
  (import.meta.env?.VITE_AMBREL_API_BASE as string | undefined) || PRODUCT_API_BASE;

export const MAX_RATE_LIMIT_RETRIES = 5;
export const BACKOFF_CAP_MS = 30_000;
/** Longest wait a Retry-After header may ask for. */
export const RETRY_AFTER_CAP_MS = 60_000;
export const JITTER_MS = 500;
/** A request without an answer after this long is abandoned. */
export const REQUEST_TIMEOUT_MS = 30_000;

export const NO_UPLOAD_URL_ERROR = "The service granted no upload address for this file";
/** What a request that found no service says instead of the platform's "Load failed" or "Failed to fetch". */
export const SERVICE_UNREACHABLE_ERROR = "The processing service could not be reached. Check your connection and try again.";
export const NO_DOCUMENT_ID_ERROR = "The service granted no document id for this file";
/** A status answer that is not the service's `{"data": [...]}`: not JSON, empty, or of another shape. */
export const STATUS_ANSWER_UNREADABLE = "The processing service's status answer could not be read";
/** The status words of a document the service sends; an item with any other is an answer that cannot be read. */
export const STATUS_WORDS: ReadonlySet<string> = new Set(["pending_upload", "pending", "uploaded", "queued", "processing", "completed", "failed"]);

export interface ApiErrorBody {
  error?: string;
  message?: string;
}

export class ApiException extends Error {
  readonly status: number;
  readonly code?: string;

  constructor(message: string, status: number, code?: string) {
    super(message);
    this.name = "ApiException";
    this.status = status;
    if (code !== undefined) this.code = code;
  }
}

/** A successful answer whose body is not what the request is answered with. */
export class UnreadableAnswerError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = "UnreadableAnswerError";
  }
}

export interface OcrLine {
  content: string;
  polygon: number[];
}

export interface OcrPage {
  pageNumber: number;
  width: number;
  height: number;
  angle: number;
  lines: OcrLine[];
}

export interface OcrResult {
  pages: OcrPage[];
}

export interface UploadTicket {
  documentId: string;
  uploadUrl: string;
  expiresAt: string;
}

export interface DocumentInfo {
  documentId: string;
  filename: string;
  status: string;
  processingStage: string | null;
  fileSizeMb: number;
  pages: number;
  createdAt: string;
  error: string;
  ocrData?: OcrResult;
  downloadUrl?: string;
  originalDownloadUrl?: string;
  sheetNumber: string | null;
  sheetTitle: string | null;
  projectName: string | null;
  fullProjectName: string | null;
  building: string | null;
  projectNumber: string | null;
  projectDate: string | null;
  extractionConfidence: number | null;
  extractionMethod: string | null;
  reportedAt: string | null;
}

export interface DocumentStatus {
  documentId: string;
  status: string;
  processingStage: string | null;
  pages: number | null;
  sheetNumber: string | null;
  sheetTitle: string | null;
  extractionConfidence: number | null;
  extractionMethod: string | null;
  reportedAt: string | null;
  error?: string;
}

export interface UsageEvent {
  type: string;
  payload: Record<string, unknown>;
  occurred_at: string;
}

export type MetadataEvent = "confirmed" | "corrected";

export interface ApiClientOptions {
  /** Base used when no data-region base is set. */
  defaultBase?: string;
  fetch?: typeof fetch;
  sleep?: (ms: number) => Promise<void>;
  /** Uniform in [0, 1); drives the back-off jitter. */
  random?: () => number;
  timeoutMs?: number;
}

type Json = Record<string, unknown>;

function orNull<T>(value: T | undefined | null): T | null {
  return value === undefined || value === null ? null : value;
}

function decimalOrNull(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  const n = parseFloat(String(value));
  return Number.isNaN(n) ? null : n;
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function pathSegment(id: string): string {
  return encodeURIComponent(id);
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function timeoutError(ms: number): Error {
  const err = new Error(`Request timed out after ${ms} ms`);
  err.name = "TimeoutError";
  return err;
}

export class ApiClient {
  token: string | null = null;
  dataBaseUrl: string | null = null;

  private readonly defaultBase: string;
  private readonly fetchImpl: typeof fetch | undefined;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly random: () => number;
  private readonly timeoutMs: number;

  constructor(options: ApiClientOptions = {}) {
    this.defaultBase = options.defaultBase ?? DEFAULT_API_BASE;
    this.fetchImpl = options.fetch;
    this.sleep = options.sleep ?? defaultSleep;
    this.random = options.random ?? Math.random;
    this.timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
  }

  setToken(token: string): void {
    this.token = token;
  }

  setDataBaseUrl(url: string | null): void {
    this.dataBaseUrl = url;
  }

  clearToken(): void {
    this.token = null;
    this.dataBaseUrl = null;
  }

  resolveBaseUrl(): string {
    return this.dataBaseUrl ? this.dataBaseUrl : this.defaultBase;
  }

  /** Wait before retry `attempt` (0-based) of a 429 answer. */
  backoffDelay(retryAfter: string | null, attempt: number): number {
    const seconds = retryAfter === null || retryAfter.trim() === "" ? NaN : Number(retryAfter);
    const base =
      Number.isFinite(seconds) && seconds > 0
        ? Math.min(seconds * 1000, RETRY_AFTER_CAP_MS)
        : Math.min(1000 * 2 ** attempt, BACKOFF_CAP_MS);
    return base + Math.floor(this.random() * JITTER_MS);
  }

  /** The one request routine: resolves with the parsed body (null for 204 or an empty body). */
  async request<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
    for (let attempt = 0; ; attempt++) {
      const url = this.resolveBaseUrl() + path;
      const headers = new Headers({ "Content-Type": "application/json", Accept: "application/json" });
      new Headers(init.headers).forEach((value, key) => headers.set(key, value));
      if (this.token) headers.set("Authorization", `Bearer ${this.token}`);

      // A keep-alive post may outlive the page; it gets no time-out of its own.
      const controller = init.keepalive ? null : new AbortController();
      let timedOut = false;
      const timer = controller
        ? setTimeout(() => {
            timedOut = true;
            controller.abort();
          }, this.timeoutMs)
        : undefined;
      try {
        const doFetch = this.fetchImpl ?? fetch;
        const res = await doFetch(url, { ...init, headers, ...(controller ? { signal: controller.signal } : {}) }).catch(
          (err: unknown) => {
            // The platform's fetch rejects with a TypeError whose text ("Load failed", "Failed to fetch") says nothing.
            if (!timedOut && err instanceof TypeError) throw new TypeError(SERVICE_UNREACHABLE_ERROR, { cause: err });
            throw err;
          },
        );
        if (res.status === 429 && attempt < MAX_RATE_LIMIT_RETRIES) {
          clearTimeout(timer);
          // Drops an unread body before the next attempt; the attempt's own answer decides.
          void res.body?.cancel().catch(() => undefined);
          await this.sleep(this.backoffDelay(res.headers.get("Retry-After"), attempt));
          continue;
        }
        const text = res.status === 204 ? "" : await res.text();
        return this.interpret<T>(res, text);
      } catch (err) {
        if (timedOut) throw timeoutError(this.timeoutMs);
        throw err;
      } finally {
        clearTimeout(timer);
      }
    }
  }

  private interpret<T>(res: Response, text: string): T {
    const ok = res.status >= 200 && res.status <= 299;
    if (text.trim() === "") {
      if (ok) return null as T;
      throw new ApiException(res.statusText || `HTTP ${res.status}`, res.status, "invalid_response");
    }
    let body: unknown;
    try {
      body = JSON.parse(text);
    } catch (err) {
      if (ok) throw err;
      throw new ApiException(res.statusText || `HTTP ${res.status}`, res.status, "invalid_response");
    }
    if (ok) return body as T;
    if (body === null || typeof body !== "object" || Array.isArray(body)) {
      throw new ApiException(res.statusText || `HTTP ${res.status}`, res.status, "invalid_response");
    }
    const { message, error } = body as ApiErrorBody;
    throw new ApiException(
      typeof message === "string" ? message : "",
      res.status,
      typeof error === "string" ? error : undefined,
    );
  }

  private post<T = unknown>(path: string, body?: unknown, extra: RequestInit = {}): Promise<T> {
    return this.request<T>(path, {
      method: "POST",
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      ...extra,
    });
  }

  async requestUploadUrl(filename: string, fileSize: number, contentType: string): Promise<UploadTicket> {
    const body = await this.post<Json>("/documents/upload-url", {
      filename,
      file_size: fileSize,
      content_type: contentType,
      app_version: hostAppVersion(),
    });
    const documentId = nonEmptyText(body?.document_id);
    const uploadUrl = nonEmptyText(body?.upload_url);
    if (!uploadUrl) throw new Error(NO_UPLOAD_URL_ERROR);
    if (!documentId) throw new Error(NO_DOCUMENT_ID_ERROR);
    return { documentId, uploadUrl, expiresAt: body?.expires_at as string };
  }

  confirmUpload(documentId: string, uploaded: boolean): Promise<unknown> {
    return this.post("/documents/confirm", { document_id: documentId, uploaded });
  }

  async getDocument(documentId: string): Promise<DocumentInfo> {
    const d = ((await this.request<Json>(`/documents/${pathSegment(documentId)}`, { method: "GET" })) ?? {}) as Json;
    const size = parseFloat(String(d.file_size_mb));
    const info: DocumentInfo = {
      documentId: d.document_id as string,
      filename: d.filename as string,
      status: d.status as string,
      processingStage: orNull(d.processing_stage as string),
      fileSizeMb: Number.isFinite(size) ? size : 0,
      pages: d.pages as number,
      createdAt: d.created_at as string,
      error: d.error_message as string,
      sheetNumber: orNull(d.sheet_number as string),
      sheetTitle: orNull(d.sheet_title as string),
      projectName: orNull(d.project_name as string),
      fullProjectName: orNull(d.full_project_name as string),
      building: orNull(d.building as string),
      projectNumber: orNull(d.project_number as string),
      projectDate: orNull(d.project_date as string),
      extractionConfidence: decimalOrNull(d.extraction_confidence),
      extractionMethod: orNull(d.extraction_method as string),
      reportedAt: orNull(d.reported_at as string),
    };
    if (d.ocr_data !== undefined && d.ocr_data !== null) info.ocrData = d.ocr_data as OcrResult;
    const downloadUrl = nonEmptyText(d.download_url);
    if (downloadUrl) info.downloadUrl = downloadUrl;
    const originalDownloadUrl = nonEmptyText(d.original_download_url);
    if (originalDownloadUrl) info.originalDownloadUrl = originalDownloadUrl;
    return info;
  }

  async submitMetadata(
    documentId: string,
    fields: Record<string, string | null>,
    event: MetadataEvent,
  ): Promise<void> {
    await this.post(`/documents/${pathSegment(documentId)}/metadata`, { fields, event });
  }

  reportDocument(documentId: string): Promise<unknown> {
    return this.post(`/documents/${pathSegment(documentId)}/report`);
  }

  async postEvents(events: UsageEvent[]): Promise<void> {
    await this.post("/events", { events }, { keepalive: true });
  }

  async getDocumentStatuses(ids: string[]): Promise<DocumentStatus[]> {
    const body = await this.post<unknown>("/documents/status", { ids }).catch((err: unknown) => {
      if (err instanceof SyntaxError) throw new UnreadableAnswerError(STATUS_ANSWER_UNREADABLE, { cause: err });
      throw err;
    });
    const data = (body as Json | null)?.data;
    if (body === null || typeof body !== "object" || !Array.isArray(data)) throw new UnreadableAnswerError(STATUS_ANSWER_UNREADABLE);
    const items = (data as Json[]).filter((s) => s !== null && typeof s === "object");
    // An item that names no document or no known status would leave its file waiting with no reason.
    const readable = (s: Json) =>
      typeof s.document_id === "string" && s.document_id !== "" && typeof s.status === "string" && STATUS_WORDS.has(s.status);
    if (!items.every(readable)) throw new UnreadableAnswerError(STATUS_ANSWER_UNREADABLE);
    return items.map((s) => {
      const status: DocumentStatus = {
        documentId: s.document_id as string,
        status: s.status as string,
        processingStage: orNull(s.processing_stage as string),
        pages: orNull(s.pages as number),
        sheetNumber: orNull(s.sheet_number as string),
        sheetTitle: orNull(s.sheet_title as string),
        extractionConfidence: decimalOrNull(s.extraction_confidence),
        extractionMethod: orNull(s.extraction_method as string),
        reportedAt: orNull(s.reported_at as string),
      };
      if (s.error !== undefined && s.error !== null) status.error = s.error as string;
      return status;
    });
  }
}

export const api = new ApiClient();

export function resolveBaseUrl(): string {
  return api.resolveBaseUrl();
}
