# Sourced by run.sh and test.sh: the compiler cache works across clones in
# different folders because paths are made relative to the tree's top.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
# Precompiled headers: the cache may take them and the files built with them.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Parallel jobs: JOBS from the environment, else one per processor.
jobs="${JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number of jobs, 1 or more, not \"$jobs\"" >&2
  exit 2
fi
