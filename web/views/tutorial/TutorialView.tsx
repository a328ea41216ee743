import { useRef, useState } from "react";
import "./tutorial.css";
import {
  FAQ,
  NAV_ITEMS,
  SCREENSHOT_BASE,
  SHORTCUT_TABLE,
  STEP_TYPES,
  TUTORIAL_SCENES,
  type TutorialScene,
  type TutorialStep,
} from "./content";

export function TutorialStepRow({ step }: { step: TutorialStep }) {
  const [failed, setFailed] = useState(false);
  const type = STEP_TYPES[step.type];
  return (
    <div className="tut-step">
      <div className="tut-step-num" style={{ background: type.color }}>
        {step.num}
      </div>
      <div className="tut-step-body">
        <div className="tut-step-line">
          <span className="tut-chip" style={{ background: type.bg, color: type.color }}>
            {type.label}
          </span>
          <span className="tut-action">{step.action}</span>
        </div>
        {step.screenshot && (
          <div className="tut-shot">
            <img
              src={SCREENSHOT_BASE + step.screenshot}
              alt={`步骤 ${step.num} 截图`}
              hidden={failed}
              onError={() => setFailed(true)}
            />
            {failed && <div className="placeholder-text">📷 待添加截图: {step.screenshot}</div>}
          </div>
        )}
      </div>
    </div>
  );
}

export function TutorialScenePage({ scene }: { scene: TutorialScene }) {
  const steps = [...scene.steps].sort((a, b) => a.num - b.num);
  return (
    <div className="tut-page">
      <div className="tut-scene-hd">
        <div className="tut-title-row">
          <span className="tut-title-icon">{scene.icon}</span>
          <h2 className="tut-title">{scene.title}</h2>
        </div>
        <div className="tut-subtitle">{scene.subtitle}</div>
      </div>
      <div className="tut-desc">{scene.description}</div>
      <h3 className="tut-steps-hd">
        📍 操作步骤<span className="tut-steps-count">共 {steps.length} 步</span>
      </h3>
      <div>
        {steps.map((step) => (
          <TutorialStepRow key={step.num} step={step} />
        ))}
      </div>
      <div className="tut-legend">
        <span className="tut-legend-hd">标注图例:</span>
        {Object.entries(STEP_TYPES).map(([id, t]) => (
          <span key={id} className="tut-legend-item">
            <span className="tut-legend-dot" style={{ background: t.color }} />
            {t.label}
          </span>
        ))}
      </div>
    </div>
  );
}

function AppendixHead({ icon, title }: { icon: string; title: string }) {
  return (
    <div className="tut-appendix-hd">
      <span className="tut-title-icon">{icon}</span>
      <h2 className="tut-title">{title}</h2>
    </div>
  );
}

export function ShortcutAppendix() {
  return (
    <div className="tut-page">
      <AppendixHead icon="⌨️" title="附录A: 键盘快捷键速查" />
      <div className="card tut-keys">
        <table>
          <thead>
            <tr>
              <th>快捷键</th>
              <th>功能</th>
              <th>可自定义</th>
            </tr>
          </thead>
          <tbody>
            {SHORTCUT_TABLE.map((row) => (
              <tr key={row.key}>
                <td>
                  <code>{row.key}</code>
                </td>
                <td className="tut-key-action">{row.action}</td>
                <td className="tut-key-conf">{row.configurable ? "✅ 是" : "—"}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function FaqAppendix() {
  return (
    <div className="tut-page">
      <AppendixHead icon="❓" title="附录B: 常见问题" />
      <div className="tut-faq">
        {FAQ.map((item) => (
          <div key={item.q} className="card">
            <div className="tut-faq-q">Q: {item.q}</div>
            <div className="tut-faq-a">A: {item.a}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

export function TutorialView() {
  const [index, setIndex] = useState(0);
  const mainRef = useRef<HTMLDivElement>(null);
  // A new section starts at its top, as a page of a book does.
  const show = (i: number) => {
    setIndex(i);
    if (mainRef.current) mainRef.current.scrollTop = 0;
  };
  const item = NAV_ITEMS[index];
  const sceneNo = item?.scene ? TUTORIAL_SCENES.indexOf(item.scene) + 1 : 0;
  return (
    <div className="page-container tut-container">
      <div className="tut-book">
        <nav className="tut-nav" aria-label="教程目录">
          <div className="tut-nav-hd">📖 使用教程</div>
          {NAV_ITEMS.map((it, i) => (
            <button
              key={it.label}
              type="button"
              className={i === index ? "tut-nav-item active" : "tut-nav-item"}
              aria-current={i === index ? "page" : undefined}
              onClick={() => show(i)}
            >
              <span className="tut-nav-icon">{it.icon}</span>
              <span className="tut-nav-label">{it.label}</span>
              {i === 0 && <span className="tut-badge">开始</span>}
            </button>
          ))}
        </nav>
        <div className="tut-main" ref={mainRef}>
          <div className="sec-hd">
            <span className="sec-title">{item ? `${item.icon} ${item.label}` : "使用教程"}</span>
            {item && (
              <span className="sec-sub">{item.scene ? `场景 ${sceneNo} / ${TUTORIAL_SCENES.length}` : "参考信息"}</span>
            )}
          </div>
          <div className="tut-page-body">
            {item?.scene && <TutorialScenePage key={item.scene.id} scene={item.scene} />}
            {item?.appendix === "shortcuts" && <ShortcutAppendix />}
            {item?.appendix === "faq" && <FaqAppendix />}
          </div>
          <div className="tut-foot">
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              disabled={index === 0}
              onClick={() => show(index - 1)}
            >
              ← 上一节
            </button>
            <span className="tut-foot-pos">
              {index + 1} / {NAV_ITEMS.length}
            </span>
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={index === NAV_ITEMS.length - 1}
              onClick={() => show(index + 1)}
            >
              下一节 →
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
