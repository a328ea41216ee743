import type { ReactNode } from "react";

// The program's line icons: round strokes on a 24-unit grid, in the text's colour unless told
// otherwise. Without a size the stylesheet sizes them.
export function LineIcon({
  size,
  stroke = "currentColor",
  strokeWidth = 2,
  children,
}: {
  size?: number;
  stroke?: string;
  strokeWidth?: number;
  children: ReactNode;
}) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={stroke}
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function CloseIcon({ size = 14 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M18 6L6 18M6 6l12 12" />
    </LineIcon>
  );
}

export function PlusIcon({ size = 15 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M12 5v14M5 12h14" />
    </LineIcon>
  );
}

export function ChevronLeftIcon({ size }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M15 18l-6-6 6-6" />
    </LineIcon>
  );
}

export function ChevronRightIcon({ size }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M9 18l6-6-6-6" />
    </LineIcon>
  );
}
