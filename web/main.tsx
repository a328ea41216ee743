import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/index.css";

function Placeholder() {
  return <div className="p-6 text-lg">Scribwell</div>;
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Placeholder />
    </StrictMode>,
  );
}
