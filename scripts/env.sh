# Sourced by the scripts: the PATH with the Node.js that setup may have put in build/node.
kavelu_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -x "$kavelu_root/build/node/bin/node" ]; then
  export PATH="$kavelu_root/build/node/bin:$PATH"
fi
export NO_COLOR=1
