// The promotional image page's renderer: the same html2canvas build that the
// report export bundles, handed to the page's own script as a global, so the
// page loads no script from the network.
import html2canvas from "html2canvas";

declare global {
  interface Window {
    html2canvas?: typeof html2canvas;
  }
}

window.html2canvas = html2canvas;
