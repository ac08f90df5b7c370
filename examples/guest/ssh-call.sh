#!/bin/sh
# A guest call over SSH: the login shell, and sshd's ForceCommand, of the user
# SSH callers log in as. Whatever the caller asks to run (sshd gives it as
# -c COMMAND) is ignored: the caller gets the door on the session's pty, and
# nothing else. The caller's address is the first word of SSH_CLIENT.
#   ssh-call.sh [anything]
door=/srv/quillo
client=${SSH_CLIENT:-}
REMOTE_ADDR=${client%% *}
export REMOTE_ADDR
exec "$door/guest-call.sh" --com1 stdio --charset auto
