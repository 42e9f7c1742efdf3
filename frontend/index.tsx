import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./workspace/AppRoot";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
