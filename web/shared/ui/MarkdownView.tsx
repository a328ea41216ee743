import { useMemo, type CSSProperties } from "react";
import { renderMarkdown } from "../lib/markdown";

interface Props {
  content: string;
  style?: CSSProperties;
}

export function MarkdownView({ content, style }: Props) {
  // renderMarkdown escapes the user's text before it writes any tag of its own.
  const html = useMemo(() => renderMarkdown(content), [content]);
  return <div className="markdown-body" style={style} dangerouslySetInnerHTML={{ __html: html }} />;
}
