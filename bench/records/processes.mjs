// Where the window tests look for the process tree.
export { processTree } from "../lib/processes.mjs";
