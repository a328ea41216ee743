// The report's A4 pages as a PDF of page images, drawn from its picture.
import type { ReportPicture } from "./reportPicture";
import { pdfPageCount } from "./reportPicture";
import type { ExportProgress } from "./pacing";
import { jpegStrips, type Strip } from "./strips";

// The A4 pages of the picture: one slice of an A4 page's height per page, each
// placed at the page's top-left corner. The page images are JPEG, which the
// PDF takes as they are, where a PNG would be decoded and compressed again in
// one long task per page.
export async function pictureToPdf(pic: ReportPicture, onProgress?: ExportProgress): Promise<Blob> {
  const { jsPDF } = await import("jspdf");
  const pdf = new jsPDF({ orientation: "portrait", unit: "px", format: "a4" });
  const w = pdf.internal.pageSize.getWidth();
  const h = pdf.internal.pageSize.getHeight();
  const slice = (h * pic.width) / w;
  const pages: Strip[] = [];
  for (let i = 0, n = pdfPageCount(pic.height, pic.contentHeight ?? pic.height, slice); i < n; i++) {
    pages.push({ top: i * slice, height: Math.min(slice, pic.height - i * slice) });
  }
  await jpegStrips(
    pic,
    pages,
    {},
    (i, jpeg) => {
      if (i > 0) pdf.addPage();
      pdf.addImage(jpeg, "JPEG", 0, 0, w, (pages[i].height * w) / pic.width, `page-${i}`, "NONE");
    },
    onProgress,
  );
  return pdf.output("blob");
}
