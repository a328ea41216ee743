import { useState, type MouseEvent } from "react";
import { endProgram } from "../store/bridge";
import { openLink } from "../shared/lib/openLink";
import { PRIVACY_URL } from "../shared/lib/privacy";

export function PrivacyConsent({ onAgree }: { onAgree: () => void }) {
  const [checked, setChecked] = useState(false);

  const onLink = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    openLink(PRIVACY_URL);
  };

  return (
    <div className="consent-layer">
      <div className="consent-panel" role="dialog" aria-modal="true" aria-labelledby="consent-title">
        <div className="consent-hd">
          <div id="consent-title" className="consent-title">
            🔒 隐私政策与用户协议
          </div>
          <div className="consent-sub">首次使用前，请阅读并同意我们的隐私政策</div>
        </div>
        <div className="consent-body">
          <p>Scribwell（以下简称"我们"）重视您的隐私。在您开始使用本软件之前，请了解以下要点：</p>
          <h3>📌 数据存储</h3>
          <p>
            您的<b>工作内容、周报草稿、事项记录等所有业务数据均存储在您的本地设备上</b>，
            我们不会将这些数据上传至服务器。您对本地数据拥有完全的控制权。
          </p>
          <h3>📌 不会收集的信息</h3>
          <p>
            我们<b>不会</b>自动收集您的个人文件、剪贴板内容、浏览历史、位置信息或其他设备传感器数据。
          </p>
          <p style={{ marginTop: 18 }}>
            完整隐私政策请参阅：
            <a className="consent-link" href={PRIVACY_URL} onClick={onLink}>
              {PRIVACY_URL}
            </a>
          </p>
          <label className={checked ? "consent-agree checked" : "consent-agree"}>
            <input type="checkbox" checked={checked} onChange={(e) => setChecked(e.target.checked)} />
            <span>
              我已阅读并同意<b>《隐私政策》</b>，了解数据的收集、使用与存储方式
            </span>
          </label>
        </div>
        <div className="consent-ft">
          <button type="button" className="consent-refuse" onClick={endProgram}>
            拒绝并关闭
          </button>
          <button type="button" className="consent-accept" disabled={!checked} onClick={onAgree}>
            同意并继续
          </button>
        </div>
      </div>
    </div>
  );
}
