# Shell helpers shared by the benchmark scripts in bench/; sourced, not run.
# A script sets bench_name (the prefix of its messages) before using them.

# bench_require CODE TOOL...: every TOOL, a path that must be executable or a
# command that must be on PATH; otherwise "<bench_name>: missing TOOL" on
# stderr and exit CODE.
bench_require() {
  local code=$1 tool
  shift
  for tool in "$@"; do
    if [[ $tool == */* ]]; then
      [ -x "$tool" ] || { echo "$bench_name: missing $tool" >&2; exit "$code"; }
    else
      command -v "$tool" >/dev/null || { echo "$bench_name: missing $tool" >&2; exit "$code"; }
    fi
  done
}

# bench_workdir BASE NAME: makes the run's temporary directory BASE/NAME.XXXXXX
# in $work, and removes it (after stopping nginx, if started) on exit.
bench_workdir() {
  work=$(mktemp -d "$1/$2.XXXXXX")
  nginx_pid=""
  trap bench_cleanup EXIT
}

bench_cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

bench_free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Wall clock in seconds (with nanoseconds) and in nanoseconds.
bench_now() { date +%s.%N; }
bench_now_ns() { date +%s%N; }

# bench_elapsed T0 T1: seconds from bench_now T0 to T1.
bench_elapsed() { python3 -c "print($2 - $1)"; }

# The smallest of the numbers on stdin, one a line.
bench_best() { sort -g | head -1; }

# bench_best_seconds RUNS OUTPUT COMMAND...: best wall time of COMMAND over
# RUNS runs, in seconds with three decimals; the stdout of the last run goes
# to OUTPUT.
bench_best_seconds() {
  local runs=$1 output=$2 best="" start end elapsed run
  shift 2
  for ((run = 0; run < runs; run++)); do
    start=$(bench_now_ns)
    "$@" >"$output"
    end=$(bench_now_ns)
    elapsed=$((end - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

# bench_field KEY: the value of KEY in the "key=value ..." line on stdin.
bench_field() { sed -n -E "s/(^|.* )$1=([^ ]*).*/\2/p"; }

# bench_nginx_start NGINX PREFIX WORKERS PROBE_URL HTTP [TOP]: runs NGINX in
# the foreground of a background job ($nginx_pid) with its own prefix, config
# PREFIX/nginx.conf, logs in PREFIX/logs and temp files in PREFIX/tmp. HTTP
# holds the directives of the http block beyond the common ones (servers
# included), TOP any lines before it. Returns once PROBE_URL answers; exits 2
# with the logs when it never does.
bench_nginx_start() {
  local bin=$1 prefix=$2 workers=$3 probe=$4 http=$5 top=${6:-}
  chmod 755 "$work"  # nginx workers may run as another user
  mkdir -p "$prefix/logs" "$prefix/tmp"
  cat > "$prefix/nginx.conf" <<CONF
$top
worker_processes $workers;
error_log $prefix/logs/error.log warn;
pid $prefix/nginx.pid;
events { worker_connections 1024; }
http {
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
$http
}
CONF
  "$bin" -p "$prefix" -c "$prefix/nginx.conf" -g 'daemon off;' 2>"$prefix/logs/stderr.log" &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    curl -sf -o /dev/null "$probe" && return 0
    sleep 0.1
  done
  echo "$bench_name: nginx did not start" >&2
  cat "$prefix/logs/"*.log >&2
  exit 2
}
