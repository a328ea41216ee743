#!/usr/bin/env bash
# Tries the README's two commands the way a new machine sees them: a bare
# Debian 12 root (debootstrap's minbase) with a clean clone of this checkout's
# branch in it, run in a chroot by root or by a sudo user, with no locale and
# nothing of the project's installed. Run by hand, as root, on a machine with
# debootstrap, git, Xvfb and xdotool; not part of the test command.
#
# Usage: tools/try-bare-debian.sh [--user] [--no-start] [--no-test] <root>
#   <root>      the folder for the trial's root, outside the repository; its
#               contents are replaced. The bare root is made once, in <root>.bare
#               (or $BARE, which several trials can share), and copied for each trial.
#   --user      run both commands as the user "trial", who may use sudo, instead of root
#   --no-start  skip the start command;  --no-test  skip the test command
# MIRROR sets Debian's mirror (default http://deb.debian.org/debian). Logs and
# timings land in <root>.logs/. The start command shows its window on this
# machine's X display ($DISPLAY, else an Xvfb started here); the trial stops the
# program once its main window is there.
set -euo pipefail
args=("$@")
user=root
start=true
test=true
while (($#)); do
  case $1 in
    --user) user=trial ;;
    --no-start) start=false ;;
    --no-test) test=false ;;
    -*)
      echo "unknown option $1" >&2
      exit 2
      ;;
    *) break ;;
  esac
  shift
done
root=$(realpath -m "${1:?usage: tools/try-bare-debian.sh [--user] [--no-start] [--no-test] <root>}")
repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${MIRROR:-http://deb.debian.org/debian}
[[ $(id -u) -eq 0 ]] || {
  echo "the trial needs root (debootstrap, chroot, mounts)" >&2
  exit 1
}
for tool in debootstrap git unshare Xvfb xdotool; do
  command -v "$tool" >/dev/null || {
    echo "the trial needs $tool on this machine" >&2
    exit 1
  }
done
[[ $root != "$repo" && $root != "$repo"/* ]] || {
  echo "keep the trial's root outside the repository" >&2
  exit 1
}
branch=$(git -C "$repo" branch --show-current)
[[ -z $(git -C "$repo" status --porcelain --untracked-files=no) ]] ||
  echo "note: the trial clones the branch $branch as committed; changes not committed are not in it"
logs=$root.logs
bare=${BARE:-$root.bare}
mkdir -p "$logs"

# The mounts live in a mount namespace of their own: they go when the trial ends.
if [[ -z ${SW_TRIAL_NAMESPACE:-} ]]; then
  exec env SW_TRIAL_NAMESPACE=1 unshare --mount --propagation private "$0" "${args[@]}"
fi

if [[ ! -x $bare/bin/bash ]]; then
  echo "trial: debootstrap --variant=minbase bookworm into $bare"
  rm -rf "$bare.partial"
  debootstrap --variant=minbase bookworm "$bare.partial" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    {
      tail -n 20 "$logs/debootstrap.log"
      exit 1
    }
  mv "$bare.partial" "$bare"
fi
rm -rf "$root"
cp -a "$bare" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root certificates this machine adds to Debian's, such as those of a network
# that inspects TLS: what its administrator gives every new machine (README, Set-up).
if [[ -d /usr/local/share/ca-certificates ]]; then
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
printf '127.0.0.1 localhost\n127.0.1.1 %s\n::1 localhost\n' "$(cat "$root/etc/hostname")" >"$root/etc/hosts"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$root/tmp"

in_root() { chroot "$root" "$@"; }
home=/root
if [[ $user != root ]]; then
  # What an administrator does for a new user with sudo rights; nothing of the project's.
  home=/home/$user
  in_root apt-get update -q >"$logs/sudo.log" 2>&1
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo >>"$logs/sudo.log" 2>&1
  in_root useradd -m -s /bin/bash "$user"
  echo "$user ALL=(ALL) NOPASSWD:ALL" >"$root/etc/sudoers.d/$user"
fi
git clone -q --branch "$branch" "$repo" "$root$home/scribwell"
[[ $user == root ]] || in_root chown -R "$user:$user" "$home/scribwell"

# The desktop the start command's window opens on.
if [[ -z ${DISPLAY:-} ]]; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  while [[ ! -s $logs/display ]]; do sleep 0.2; done
  export DISPLAY=:$(head -n1 "$logs/display")
fi
mkdir -m 1777 "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

# A login of the user: the environment a fresh terminal gives, and no locale.
login=(chroot "$root" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash
  TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="$DISPLAY" bash -c)

summary=$logs/summary.txt
echo "trial of $branch ($(git -C "$repo" rev-parse --short HEAD)) as $user in $root, $(date -u +%FT%TZ)" >"$summary"
if $start; then
  echo "trial: tools/start.sh as $user (log: $logs/start.log)"
  began=$SECONDS
  # A session of its own, so that the program and its webview processes end together.
  setsid "${login[@]}" "cd ~/scribwell && tools/start.sh" >"$logs/start.log" 2>&1 &
  starter=$!
  until xdotool search --onlyvisible --name '^Scribwell - Scribwell$' >/dev/null 2>&1; do
    if ! kill -0 "$starter" 2>/dev/null; then
      wait "$starter" && status=0 || status=$?
      echo "start command: ended with status $status after $((SECONDS - began)) s, no window" | tee -a "$summary"
      tail -n 30 "$logs/start.log"
      exit 1
    fi
    sleep 1
  done
  echo "start command: the window after $((SECONDS - began)) s" | tee -a "$summary"
  kill -TERM -- "-$starter" 2>/dev/null || true
  wait "$starter" 2>/dev/null || true
fi
# The test command brings its own X servers; they must not meet this one's socket folder.
umount "$root/tmp/.X11-unix"
rmdir "$root/tmp/.X11-unix"
[[ -z ${xvfb:-} ]] || kill "$xvfb" 2>/dev/null || true
if $test; then
  echo "trial: tools/test.sh as $user (log: $logs/test.log)"
  began=$SECONDS
  status=0
  "${login[@]}" "cd ~/scribwell && tools/test.sh" >"$logs/test.log" 2>&1 || status=$?
  echo "test command: exit status $status after $((SECONDS - began)) s" | tee -a "$summary"
  awk '/^=== .*: (passed|FAILED)/ || /^test command:/ || /^all test layers passed/; /^failed:$/ { f = 1 } f' \
    "$logs/test.log" | tee -a "$summary"
  exit "$status"
fi
