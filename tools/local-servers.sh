#!/usr/bin/env bash
# Mail servers on this machine to try the suite: Dovecot (POP3, port 110) and aiosmtpd
# (SMTP, port 25) on a loopback address, with one test user whose Maildir receives both
# what Dovecot serves and what the SMTP server accepts.
#   tools/local-servers.sh start | stop | status
# Run as root (ports 110 and 25; Dovecot serves mail as its own user).
# ZELTO_SERVERS_ADDRESS (default 127.0.0.1) and ZELTO_SERVERS_DIR (default /tmp/zelto-servers)
# choose another loopback address and folder.
set -euo pipefail

address=${ZELTO_SERVERS_ADDRESS:-127.0.0.1}
dir=${ZELTO_SERVERS_DIR:-/tmp/zelto-servers}
user=medecin
password=zelto
mail_address=medecin@cabinet.test
maildir=$dir/mail/$user

say() { printf '%s\n' "$*"; }
die() { printf 'local-servers : %s\n' "$*" >&2; exit 1; }

pid_alive() { [[ -f $1 ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Waits until something answers on address:port, or fails after 20 s.
wait_port() {
  local port=$1 i
  for ((i = 0; i < 200; i++)); do
    if (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

write_config() {
  cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/run
log_path = $dir/dovecot.log
protocols = pop3
listen = $address
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = dovecot
default_login_user = dovenull
default_internal_group = dovecot
first_valid_uid = 100
mail_location = maildir:$dir/mail/%u
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$dir/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    port = 110
  }
  inet_listener pop3s {
    port = 0
  }
  chroot =
}
service anvil {
  chroot =
}
CONF
  printf '%s:{PLAIN}%s\n' "$user" "$password" >"$dir/users"
}

# The first message waiting in the mailbox, in French and beyond Windows-1252.
first_message() {
  local file
  file="$maildir/new/$(date +%s).bienvenue.$(hostname)"
  printf '%s\r\n' \
    "From: Laboratoire Test <labo@cabinet.test>" \
    "To: $mail_address" \
    "Subject: =?UTF-8?Q?Bienvenue_dans_la_messagerie_=E2=80=94_premier_message?=" \
    "Date: $(LC_ALL=C date -R)" \
    "Message-ID: <bienvenue.$(date +%s)@cabinet.test>" \
    "MIME-Version: 1.0" \
    "Content-Type: text/plain; charset=UTF-8" \
    "Content-Transfer-Encoding: 8bit" \
    "" \
    "Bonjour," \
    "" \
    "Ce message vient du serveur POP3 de test : la réception fonctionne." \
    "Glycémie ≥ 5 mmol/l, œdème, 25 €." >"$file"
}

start() {
  [[ $(id -u) -eq 0 ]] || die "à lancer en root (ports 110 et 25)."
  command -v dovecot >/dev/null || [[ -x /usr/sbin/dovecot ]] || die "Dovecot manque : apt-get install dovecot-core dovecot-pop3d"
  /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || die "aiosmtpd manque : apt-get install python3-aiosmtpd"
  if pid_alive "$dir/run/master.pid" || pid_alive "$dir/smtp.pid"; then die "déjà démarrés ($dir) : arrêtez-les d'abord."; fi
  mkdir -p "$dir/run" "$maildir"/{new,cur,tmp}
  chmod 755 "$dir" "$dir/mail"
  write_config
  first_message
  chown -R dovecot:dovecot "$dir/mail"
  PATH=/usr/sbin:/usr/bin:$PATH dovecot -c "$dir/dovecot.conf"
  # What the SMTP server accepts lands in the test user's Maildir, readable by Dovecot.
  (umask 022; setsid /usr/bin/python3 -m aiosmtpd -n -l "$address:25" -c aiosmtpd.handlers.Mailbox "$maildir" \
     >"$dir/smtp.log" 2>&1 </dev/null & echo $! >"$dir/smtp.pid")
  wait_port 110 || die "Dovecot ne répond pas sur $address:110 (voir $dir/dovecot.log)."
  wait_port 25 || die "aiosmtpd ne répond pas sur $address:25 (voir $dir/smtp.log)."
  say "Serveurs démarrés sur $address : POP3 port 110, SMTP port 25."
  say "Compte de test : utilisateur $user, mot de passe $password, adresse $mail_address"
  if ! ip -o link show up 2>/dev/null | grep -qv ' lo:'; then
    say "Aucune interface réseau autre que lo n'est active : ZeltoMail se croira hors ligne."
    say "  ip link add zelto0 type dummy && ip link set zelto0 up"
  fi
}

stop() {
  if pid_alive "$dir/smtp.pid"; then kill "$(cat "$dir/smtp.pid")"; fi
  if pid_alive "$dir/run/master.pid"; then
    local pid i
    pid=$(cat "$dir/run/master.pid")
    kill "$pid"
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/smtp.pid"
  say "Serveurs arrêtés."
}

status() {
  pid_alive "$dir/run/master.pid" && say "POP3 (Dovecot) : $address:110" || say "POP3 (Dovecot) : arrêté"
  pid_alive "$dir/smtp.pid" && say "SMTP (aiosmtpd) : $address:25" || say "SMTP (aiosmtpd) : arrêté"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage : tools/local-servers.sh start | stop | status" >&2; exit 2 ;;
esac
