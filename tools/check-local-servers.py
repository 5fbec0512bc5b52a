#!/usr/bin/python3
"""Checks the local test servers as a user of the suite meets them: the first message waits
in the mailbox, a message sent through SMTP is read back through POP3, whole.
   tools/check-local-servers.py [ADDRESS]   (default: ZELTO_SERVERS_ADDRESS, else 127.0.0.1)"""
import email
import os
import poplib
import smtplib
import sys
import time
from email import policy
from email.message import EmailMessage

address = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELTO_SERVERS_ADDRESS", "127.0.0.1")
text = "Résultat : glycémie ≥ 5 mmol/l, œdème, Łukasz, 25 €, 🎉"

sent = EmailMessage()
sent["From"] = "medecin@cabinet.test"
sent["To"] = "medecin@cabinet.test"
sent["Subject"] = "Essai d'envoi — " + text
sent.set_content(text + "\n")
with smtplib.SMTP(address, 25, timeout=30) as smtp:
    smtp.send_message(sent)

subjects = []
for attempt in range(100):
    pop = poplib.POP3(address, 110, timeout=30)
    pop.user("medecin")
    pop.pass_("zelto")
    count = len(pop.list()[1])
    messages = [email.message_from_bytes(b"\r\n".join(pop.retr(i + 1)[1]), policy=policy.default) for i in range(count)]
    pop.quit()
    subjects = [str(m["subject"]) for m in messages]
    if len(messages) >= 2:
        break
    time.sleep(0.1)

assert any(s.startswith("Bienvenue") for s in subjects), subjects
got = [m for m in messages if str(m["subject"]) == sent["Subject"]]
assert got, subjects
assert got[0].get_body(("plain",)).get_content().strip() == text, got[0].get_body(("plain",)).get_content()
print("POP3 et SMTP répondent ; le message envoyé est relu en entier.")
