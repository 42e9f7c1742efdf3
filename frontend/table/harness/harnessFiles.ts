import type { SessionFile } from "../../workflow/sessionFile";

/** n completed, reviewed-looking files with distinct names and sheet numbers. */
export function harnessFiles(n: number, prefix = "f"): SessionFile[] {
  const files: SessionFile[] = [];
  for (let i = 0; i < n; i++) {
    const number = `A${(i % 500) + 1}.${Math.floor(i / 500)}`;
    const title = i % 7 === 0 ? "" : `Floor plan level ${i % 40}`;
    const metadata: Record<string, string> = { sheet_number: number };
    if (title) metadata.sheet_title = title;
    files.push({
      id: `${prefix}${i}`,
      document_id: `d${i}`,
      local_path: `/drawings/scan_${String(i).padStart(5, "0")}.pdf`,
      filename: `scan_${String(i).padStart(5, "0")}.pdf`,
      sort_order: i,
      status: i % 50 === 3 ? "failed" : i % 50 === 4 ? "processing" : "completed",
      file_size: 1000,
      pages: 1,
      metadata,
      extraction_confidence: 0.9,
      extraction_method: "ocr",
      auto_fields: i % 5 === 0 ? ["sheet_number"] : [],
      pinned_fields: i % 11 === 0 ? ["sheet_title"] : [],
      auto_accepted: i % 3 === 0,
      renamed_at: null,
      original_filename: null,
      exported_path: null,
      exported_at: null,
      rotation: 0,
      exported_rotation: null,
      reported_at: null,
      effective: metadata,
      processing_stage: null,
      upload_progress: null,
    });
  }
  return files;
}
