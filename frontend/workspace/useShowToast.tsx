import { useToastController } from "@fluentui/react-components";
import { useCallback } from "react";
import type { ToastSpec } from "./commandModel";
import { WorkspaceToast } from "./WorkspaceToast";

/** Raises toasts on the page's one toaster; null specs are ignored. */
export function useShowToast(toasterId: string): (spec: ToastSpec | null) => void {
  const { dispatchToast } = useToastController(toasterId);
  return useCallback(
    function show(spec: ToastSpec | null) {
      if (spec) dispatchToast(<WorkspaceToast spec={spec} show={show} />, { intent: spec.intent });
    },
    [dispatchToast],
  );
}
