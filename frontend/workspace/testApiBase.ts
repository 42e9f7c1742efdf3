import { api } from "../services/api";

export const TEST_API_BASE_KEY = "ambrel_test_api_base";

/** Test builds only: points the API client at the address an end-to-end test stored. */
export function applyTestApiBase(): void {
  if (import.meta.env.VITE_AMBREL_TARGET !== "test") return;
  try {
    const url = localStorage.getItem(TEST_API_BASE_KEY);
    if (url) api.setDataBaseUrl(url);
  } catch {
    // no storage: keep the built-in address
  }
}
