import { Link, Toast, ToastBody, ToastFooter, ToastTitle } from "@fluentui/react-components";
import { shellOpen } from "../services/fileAccess";
import type { ToastSpec } from "./commandModel";

/** One toast of the page: title, optional body and an "Open Folder" footer for a folder. */
export function WorkspaceToast({ spec }: { spec: ToastSpec }) {
  const folder = spec.folder;
  return (
    <Toast>
      <ToastTitle>{spec.title}</ToastTitle>
      {spec.body ? <ToastBody>{spec.body}</ToastBody> : null}
      {folder ? (
        <ToastFooter>
          <Link onClick={() => void shellOpen(folder).catch(() => undefined)}>Open Folder</Link>
        </ToastFooter>
      ) : null}
    </Toast>
  );
}
