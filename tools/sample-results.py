#!/usr/bin/python3
"""Puts two laboratory results into the local test servers' mailbox (user medecin), to try the
export: "Résultats du 16/12/2026", whose text holds the results of two patients, and
"[ApiCrypt] Résultats de MARTIN Léa", encrypted by the Apicrypt stand-in built with the
programs (it gives no secrecy: standins/apicrypt/README.md).
   tools/sample-results.py [ADDRESS]   (default: ZELTO_SERVERS_ADDRESS, else 127.0.0.1)
The stand-in's apib is taken from ZELTO_PROGRAM_DIR, else build/release/suite/."""
import os
import smtplib
import subprocess
import sys
import tempfile
from email.message import EmailMessage

address = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELTO_SERVERS_ADDRESS", "127.0.0.1")
top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
program = os.environ.get("ZELTO_PROGRAM_DIR", os.path.join(top, "build", "release", "suite"))
apib = os.path.join(program, "apib")
if not os.access(apib, os.X_OK):
    sys.exit(f"{apib} manque : construisez d'abord les programmes (./zelto run ou ./zelto build release).")


def result(code, name, first_name, address_line, town, born, file_number, values):
    """One patient's result: the twelve header lines, the values, *FIN."""
    header = [code, name, first_name, address_line, "", town, born, "", file_number, "16/12/2026",
              "LAB001     LABORATOIRE DES BROTTEAUX", "DR0001     DR ESSAI"]
    body = ["   Examen              Résultat   Unité     Normes"]
    body += [f"   {label:<20}{value:<11}{unit:<10}{norms}" for label, value, unit, norms in values]
    return header + body + ["*FIN"]


two_patients = (
    result("BERN01", "BERNARD", "Élise", "3 place du Marché", "69002 LYON", "12/04/1979", "D2026-0411",
           [("TSH", "2,41", "mUI/l", "0,27-4,20"), ("Glycémie", "5,2", "mmol/l", "4,1-5,9")])
    + result("PETI01", "PETIT", "René Łukasz", "8 quai Saint-Vincent", "69001 LYON", "30/12/1948", "D2026-0412",
             [("Ferritine", "≥ 5", "µg/l", "30-400"), ("Œdème", "aucun", "", "")])
    + ["*FIN FICHIER"])
encrypted = (
    result("MART01", "MARTIN", "Léa", "12 rue des Lilas", "75011 PARIS", "05/11/1962", "D2026-0413",
           [("Potassium", "4,2", "mmol/l", "3,5-5,0"), ("Créatinine", "72", "µmol/l", "45-104")])
    + ["*FIN FICHIER"])

messages = []
plain = EmailMessage()
plain["Subject"] = "Résultats du 16/12/2026"
plain.set_content("\r\n".join(two_patients) + "\r\n", charset="utf-8")
messages.append(plain)

# Apicrypt texts are in the Windows code page: "≥" is written ">=" there.
with tempfile.TemporaryDirectory() as work:
    clear, armoured = os.path.join(work, "resultat.txt"), os.path.join(work, "resultat.apicrypt")
    with open(clear, "wb") as f:
        f.write(("\r\n".join(encrypted) + "\r\n").encode("cp1252", errors="replace"))
    subprocess.run([apib, "-c", clear, armoured, "labo.brotteaux", "medecin"], check=True)
    with open(armoured, "rb") as f:
        armour = f.read().decode("ascii")
secret = EmailMessage()
secret["Subject"] = "[ApiCrypt] Résultats de MARTIN Léa"
secret.set_content(armour, charset="us-ascii")
messages.append(secret)

with smtplib.SMTP(address, 25, timeout=30) as smtp:
    for m in messages:
        m["From"] = "Laboratoire des Brotteaux <labo@labo-brotteaux.test>"
        m["To"] = "medecin@cabinet.test"
        smtp.send_message(m)
print("Deux résultats déposés pour medecin@cabinet.test : « Résultats du 16/12/2026 » (deux patients) "
      "et « [ApiCrypt] Résultats de MARTIN Léa » (chiffré).")
