# Sourced by the set-up, start, build and test commands: the Node.js that
# set-up brought into .tools/node comes first on PATH, when there is one.
sw_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/bin"
if [[ -x $sw_node_bin/node && :$PATH: != *":$sw_node_bin:"* ]]; then
  export PATH="$sw_node_bin:$PATH"
fi
unset sw_node_bin
