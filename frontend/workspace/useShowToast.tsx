import { useToastController } from "@fluentui/react-components";
import { useCallback } from "react";
import type { ToastSpec } from "./commandModel";
import { WorkspaceToast } from "./WorkspaceToast";

/** How long a toast that offers to copy a path stays (others keep the toaster's 3 s), so there is time to take it. */
export const COPY_PATH_TOAST_MS = 10_000;

/** Raises toasts on the page's one toaster; null specs are ignored. */
export function useShowToast(toasterId: string): (spec: ToastSpec | null) => void {
  const { dispatchToast } = useToastController(toasterId);
  return useCallback(
    function show(spec: ToastSpec | null) {
      if (!spec) return;
      const lasting = spec.copyPath ? { timeout: COPY_PATH_TOAST_MS, pauseOnHover: true } : {};
      dispatchToast(<WorkspaceToast spec={spec} show={show} />, { intent: spec.intent, ...lasting });
    },
    [dispatchToast],
  );
}
