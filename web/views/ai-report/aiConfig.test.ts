import { describe, expect, it } from "vitest";
import { endpointProblem } from "./aiConfig";

describe("endpointProblem", () => {
  it("takes what the AI request takes and names what it refuses", () => {
    const taken = [
      "https://api.deepseek.com/v1/chat/completions",
      "HTTPS://API.OPENAI.COM/v1",
      " https://example.com ",
      "http://localhost:11434/v1/chat/completions",
      "http://127.0.0.1:8080/v1",
      "http://127.8.9.10/v1",
      "http://[::1]:9000/v1",
    ];
    const refused = [
      "api.deepseek.com/v1/chat/completions",
      "http://api.example.com/v1",
      "http://127.example.com/v1",
      "http://10.0.0.2/v1",
      "ftp://example.com",
      "https//example.com",
      "file:///etc/passwd",
      "https://",
    ];
    expect(taken.filter((e) => endpointProblem(e) !== null)).toEqual([]);
    for (const e of refused) expect(endpointProblem(e), e).toMatch(/https:\/\//);
  });
});
