#!/bin/sh
# A package made by the zip command itself (Info-ZIP), with names in French, Chinese and German:
# it stores their UTF-8 bytes without marking them UTF-8. Run on the host: $1 is the folder to make
# it in (zipped.zip beside a copy of its game files).
set -e
rm -rf "$1"
mkdir -p "$1/game/données" "$1/game/数据"
printf 'énigme' > "$1/game/données/énigme.txt"
printf 'level one' > "$1/game/数据/关卡一.txt"
printf '[ärger]\n' > "$1/game/Ärger.ini"
printf 'plain' > "$1/game/readme.txt"
cd "$1/game"
zip -qr ../zipped.zip .
