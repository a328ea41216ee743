# Sourced by the set-up, start, build and test commands: the Node.js that
# set-up brought into .tools/node comes first on PATH, when there is one.
sw_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/bin"
if [[ -x $sw_node_bin/node ]]; then
  [[ :$PATH: == *":$sw_node_bin:"* ]] || export PATH="$sw_node_bin:$PATH"
  # That Node.js trusts only the certificates built into it; the system's
  # (with a company's own root, say) are added, as Debian's Node.js trusts them.
  if [[ -z ${NODE_EXTRA_CA_CERTS:-} && -r /etc/ssl/certs/ca-certificates.crt ]]; then
    export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
  fi
fi
unset sw_node_bin
