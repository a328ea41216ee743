import { useMemo } from "react";
import { renderMarkdown } from "./markdown";

interface Props {
  content: string;
  className?: string;
}

export function MarkdownView({ content, className }: Props) {
  // renderMarkdown escapes the user's text before it writes any tag of its own.
  const html = useMemo(() => renderMarkdown(content), [content]);
  return (
    <div className={className ? `markdown-body ${className}` : "markdown-body"} dangerouslySetInnerHTML={{ __html: html }} />
  );
}
