import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/index.css";
import { App } from "./frame/App";
import { ErrorBoundary } from "./frame/ErrorBoundary";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
