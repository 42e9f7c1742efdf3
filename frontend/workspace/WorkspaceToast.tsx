import { Link, Toast, ToastBody, ToastFooter, ToastTitle } from "@fluentui/react-components";
import type { ToastSpec } from "./commandModel";
import { copyPathToast, runOpenFolder } from "./workspaceActions";

/**
 * One toast of the page: title, optional body, and an "Open Folder" footer for
 * a folder or a "Copy path" one for a path nothing could show. What those
 * links lead to is told with `show` (a toast of its own).
 */
export function WorkspaceToast({ spec, show }: { spec: ToastSpec; show: (spec: ToastSpec | null) => void }) {
  const { folder, copyPath } = spec;
  return (
    <Toast>
      <ToastTitle>{spec.title}</ToastTitle>
      {spec.body ? <ToastBody>{spec.body}</ToastBody> : null}
      {folder || copyPath ? (
        <ToastFooter>
          {folder ? <Link onClick={async () => show(await runOpenFolder(folder))}>Open Folder</Link> : null}
          {copyPath ? <Link onClick={async () => show(await copyPathToast(copyPath))}>Copy path</Link> : null}
        </ToastFooter>
      ) : null}
    </Toast>
  );
}
