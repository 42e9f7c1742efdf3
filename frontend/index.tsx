import { createRoot } from "react-dom/client";
import { AppRoot } from "./workspace/AppRoot";
import { installWebKitPaintMirror } from "./workspace/webkitPaintMirror";

installWebKitPaintMirror();
createRoot(document.getElementById("root")!).render(<AppRoot />);
