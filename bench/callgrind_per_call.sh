# Sourced by the callgrind scripts here.
# per_call <callgrind file> <function prefix>: the file's instructions over
# the calls of the functions whose names start with the prefix (a name is
# given once per id, in an fn= or cfn= line, then the id alone).
per_call() {
  local total calls
  total=$(callgrind_annotate "$1" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  calls=$(awk -v prefix="$2" '
    /^c?fn=/ { id = $1; sub(/^c?fn=/, "", id)
               if (NF > 1) { name = $0; sub(/^c?fn=\([0-9]+\) /, "", name); names[id] = name }
               target = /^cfn=/ && index(names[id], prefix) == 1; next }
    /^calls=/ && target { split($0, parts, /[= ]/); sum += parts[2]; target = 0 }
    END { print sum }' "$1")
  echo $((total / calls))
}
