# Shared by the start-time comparisons of this folder (sourced, not run): each program of
# `programs` run `runs` times, interleaved round by round in a turning order, the whole process
# from the shell's fork to its end, its times in microseconds in "$folder/times$p".
#     run_interleaved ARG...   (the arguments every program gets)
#     median FILE              prints the median, min and max of a file of numbers
run_interleaved() {
    local count=${#programs[@]} p k round start end
    for ((p = 0; p < count; p++)); do : >"$folder/times$p"; done
    for ((round = 0; round < runs; round++)); do
        for ((k = 0; k < count; k++)); do
            p=$(((round + k) % count))
            start=$EPOCHREALTIME
            "${programs[p]}" "$@" >/dev/null 2>&1 || true
            end=$EPOCHREALTIME
            echo "$(((${end/./} - ${start/./})))" >>"$folder/times$p"
        done
    done
}

median() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)], v[1], v[NR]}'; }
