#!/bin/bash
# The login shell of the user at the computer (getty's autologin on tty1) becomes this loop,
# so that what it runs belongs to the active session on seat0, as a program started from the
# desktop would. Root's driver puts a command into the request file and waits for the answer.
folder=/run/session-test
while true; do
    if [[ -f $folder/request ]]; then
        command=$(cat "$folder/request")
        rm -f "$folder/request"
        bash -c "$command" >"$folder/answer.part" 2>&1
        mv "$folder/answer.part" "$folder/answer"
    fi
    sleep 0.1
done
