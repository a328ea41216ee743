// The 取消 and 保存 buttons of an entry form; 保存 is dimmed while there is
// nothing to save, and its title says why.
export function CancelSave({
  onCancel,
  onSave,
  canSave,
  why,
}: {
  onCancel: () => void;
  onSave: () => void;
  canSave: boolean;
  why?: string;
}) {
  return (
    <>
      <button type="button" className="btn btn-secondary btn-sm" onClick={onCancel}>
        取消
      </button>
      <button
        type="button"
        className="btn-primary btn-sm"
        disabled={!canSave}
        style={canSave ? undefined : { opacity: 0.4 }}
        title={canSave ? undefined : why}
        onClick={onSave}
      >
        保存
      </button>
    </>
  );
}
