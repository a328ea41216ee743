import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { FAQ, NAV_ITEMS, SCREENSHOTS, SHORTCUT_TABLE, STEP_TYPES, TUTORIAL_SCENES } from "./content";

const SHOT_DIR = resolve(import.meta.dirname, "../../public/tutorial");

describe("tutorial content", () => {
  it("has the eight scenes in order with their step counts, numbered from 1", () => {
    expect(TUTORIAL_SCENES.map((s) => [s.id, s.steps.length])).toEqual([
      ["quickstart", 5],
      ["weekly-plan", 7],
      ["daily-log", 7],
      ["generate-report", 7],
      ["ai-report", 7],
      ["gantt", 8],
      ["stats", 5],
      ["settings", 5],
    ]);
    for (const scene of TUTORIAL_SCENES) {
      expect(scene.steps.map((s) => s.num)).toEqual(scene.steps.map((_, i) => i + 1));
      const paragraphs = scene.description.split("\n\n");
      expect(paragraphs.length, scene.id).toBeGreaterThanOrEqual(2);
      expect(paragraphs.length, scene.id).toBeLessThanOrEqual(4);
      expect(
        paragraphs.every((p) => p.trim() !== ""),
        scene.id,
      ).toBe(true);
      expect(scene.xhsBody, scene.id).toMatch(/#\S+$/);
      expect([...scene.icon].length, scene.id).toBeLessThanOrEqual(2);
    }
  });

  it("types every step, and leaves drag to the legend", () => {
    const steps = TUTORIAL_SCENES.flatMap((s) => s.steps);
    for (const step of steps) {
      expect(Object.keys(STEP_TYPES)).toContain(step.type);
      expect(step.action.trim()).not.toBe("");
    }
    expect(steps.some((s) => s.type === "drag")).toBe(false);
    expect(Object.keys(STEP_TYPES)).toEqual(["click", "input", "drag", "keyboard", "result", "tip"]);
  });

  it("names each of the fifteen screenshots by exactly one step, the first of its scene as hero", () => {
    const named = TUTORIAL_SCENES.flatMap((s) => s.steps.flatMap((st) => (st.screenshot ? [st.screenshot] : [])));
    expect([...named].sort()).toEqual([...SCREENSHOTS].sort());
    expect(new Set(named).size).toBe(15);
    for (const scene of TUTORIAL_SCENES) {
      expect(scene.heroScreenshot).toBe(scene.steps.find((s) => s.screenshot)?.screenshot);
    }
    for (const step of TUTORIAL_SCENES.flatMap((s) => s.steps)) {
      if (step.demoGif) expect(step.demoGif).toMatch(/\.gif$/);
    }
  });

  it("ships every screenshot as a 1920x1128 8-bit RGBA PNG, and nothing else", () => {
    expect(readdirSync(SHOT_DIR).sort()).toEqual([...SCREENSHOTS].sort());
    for (const name of SCREENSHOTS) {
      const png = readFileSync(resolve(SHOT_DIR, name));
      expect(png.subarray(0, 8).toString("hex"), name).toBe("89504e470d0a1a0a");
      expect(png.subarray(12, 16).toString("ascii"), name).toBe("IHDR");
      expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], name).toEqual([1920, 1128, 8, 6]);
    }
  });

  it("lists the scenes and the two appendices in the navigation", () => {
    expect(NAV_ITEMS).toHaveLength(10);
    expect(NAV_ITEMS.slice(8).map((n) => [n.icon, n.label])).toEqual([
      ["⌨️", "附录A: 快捷键速查"],
      ["❓", "附录B: 常见问题"],
    ]);
    expect(SHORTCUT_TABLE.filter((r) => r.configurable).map((r) => r.key)).toEqual(["Ctrl + Shift + N", "Ctrl + /"]);
    expect(FAQ).toHaveLength(2);
  });
});
