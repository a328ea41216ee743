import { render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

function Broken(): never {
  throw new Error("boom in render");
}

it("shows the crash screen with the message and the stack", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <ErrorBoundary>
      <Broken />
    </ErrorBoundary>,
  );
  expect(screen.getByRole("heading", { name: "应用崩溃" })).toBeInTheDocument();
  const pre = document.querySelector("pre");
  expect(pre?.textContent).toMatch(/^boom in render\n\nError: boom in render/);
});
