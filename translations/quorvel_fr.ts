<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>About</name>
    <message>
        <source>About Zeb</source>
        <translation>À propos de Zeb</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Zeb - December 2026</source>
        <translation>Zeb - décembre 2026</translation>
    </message>
</context>
<context>
    <name>ConsoleWindow</name>
    <message>
        <source>Clic for alarm erase</source>
        <translation>Cliquer pour effacer l’alarme</translation>
    </message>
    <message>
        <source>Current IP</source>
        <translation>IP actuelle</translation>
    </message>
    <message>
        <source>Not published yet</source>
        <translation>Pas encore publiée</translation>
    </message>
    <message>
        <source>Last test</source>
        <translation>Dernier test</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Marche</translation>
    </message>
    <message>
        <source>&amp;Test Every</source>
        <translation>&amp;Tester toutes les</translation>
    </message>
    <message>
        <source>2 minute</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>10 minute</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 heure</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>Auto start</source>
        <translation>Démarrage automatique</translation>
    </message>
    <message>
        <source>Save Log</source>
        <translation>Enregistrer le journal</translation>
    </message>
    <message>
        <source>Start at &amp;login</source>
        <translation>Lancer à l’&amp;ouverture de session</translation>
    </message>
    <message>
        <source>Check &amp;now</source>
        <translation>&amp;Vérifier maintenant</translation>
    </message>
    <message>
        <source>No&amp;tifications</source>
        <translation>&amp;Notifications</translation>
    </message>
    <message>
        <source>S&amp;ettings…</source>
        <translation>&amp;Paramètres…</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>&amp;Journal</translation>
    </message>
    <message>
        <source>&amp;?</source>
        <translation>&amp;?</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>&amp;Restaurer</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Masquer</translation>
    </message>
    <message>
        <source>&amp;Settings…</source>
        <translation>&amp;Paramètres…</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêt</translation>
    </message>
    <message>
        <source>Quit Quorvel ?</source>
        <translation>Quitter Quorvel&#x202f;?</translation>
    </message>
    <message>
        <source>DNS update</source>
        <translation>Mise à jour DNS</translation>
    </message>
    <message>
        <source>FTP over TLS</source>
        <translation>FTP sur TLS</translation>
    </message>
    <message>
        <source>%1: not published</source>
        <translation>%1&#x202f;: adresse non publiée</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1&#x202f;: %2</translation>
    </message>
    <message>
        <source>%1: nothing published yet</source>
        <translation>%1&#x202f;: rien de publié pour l’instant</translation>
    </message>
</context>
<context>
    <name>DnsUpdateSection</name>
    <message>
        <source>Keep the secret in the keyring</source>
        <translation>Garder le secret dans le trousseau de clés</translation>
    </message>
    <message>
        <source>ns1.example.org, 192.0.2.53:5353 or [2001:db8::53]</source>
        <translation>ns1.example.org, 192.0.2.53:5353 ou [2001:db8::53]</translation>
    </message>
    <message>
        <source>base64, as the server&apos;s key file gives it</source>
        <translation>en base64, tel que le donne le fichier de clé du serveur</translation>
    </message>
    <message>
        <source>Test the DNS update</source>
        <translation>Tester la mise à jour DNS</translation>
    </message>
    <message>
        <source>The server takes this key&apos;s updates for the zone.</source>
        <translation>Le serveur accepte les mises à jour de cette clé pour la zone.</translation>
    </message>
    <message>
        <source>D&amp;NS update</source>
        <translation>Mise à &amp;jour DNS</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Serveur&#x202f;:</translation>
    </message>
    <message>
        <source>Zone:</source>
        <translation>Zone&#x202f;:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom&#x202f;:</translation>
    </message>
    <message>
        <source>TTL:</source>
        <translation>TTL&#x202f;:</translation>
    </message>
    <message>
        <source>Key name:</source>
        <translation>Nom de la clé&#x202f;:</translation>
    </message>
    <message>
        <source>Key algorithm:</source>
        <translation>Algorithme de la clé&#x202f;:</translation>
    </message>
    <message>
        <source>Key secret:</source>
        <translation>Secret de la clé&#x202f;:</translation>
    </message>
</context>
<context>
    <name>Dyndns2Section</name>
    <message>
        <source>Dyndns&amp;2 provider</source>
        <translation>Fournisseur dyndns&amp;2</translation>
    </message>
    <message>
        <source>Keep the password in the keyring</source>
        <translation>Garder le mot de passe dans le trousseau de clés</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Parcourir…</translation>
    </message>
    <message>
        <source>Test the dyndns2 server</source>
        <translation>Tester le serveur dyndns2</translation>
    </message>
    <message>
        <source>home.example.org, or up to 20 names separated by commas</source>
        <translation>home.example.org, ou jusqu’à 20 noms séparés par des virgules</translation>
    </message>
    <message>
        <source>your account at the provider</source>
        <translation>votre compte chez le fournisseur</translation>
    </message>
    <message>
        <source>its password</source>
        <translation>son mot de passe</translation>
    </message>
    <message>
        <source>for a server with a certificate of its own (PEM)</source>
        <translation>pour un serveur au certificat qui lui est propre (PEM)</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Serveur&#x202f;:</translation>
    </message>
    <message>
        <source>Host names:</source>
        <translation>Noms d’hôte&#x202f;:</translation>
    </message>
    <message>
        <source>Login:</source>
        <translation>Identifiant&#x202f;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#x202f;:</translation>
    </message>
    <message>
        <source>CA file:</source>
        <translation>Fichier CA&#x202f;:</translation>
    </message>
    <message>
        <source>The dyndns2 server&apos;s CA file</source>
        <translation>Le fichier CA du serveur dyndns2</translation>
    </message>
    <message>
        <source>Certificates (*.pem *.crt *.cer);;All files (*)</source>
        <translation>Certificats (*.pem *.crt *.cer);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Enter the server and the host names first.</source>
        <translation>Saisissez d’abord le serveur et les noms d’hôte.</translation>
    </message>
    <message>
        <source>The server answers over verified TLS; the log-in is proved only by the first update.</source>
        <translation>Le serveur répond en TLS vérifié&#x202f;; l’identification ne sera prouvée que par la première mise à jour.</translation>
    </message>
</context>
<context>
    <name>FormHelp</name>
    <message>
        <source>Read me</source>
        <translation>Lisez-moi</translation>
    </message>
</context>
<context>
    <name>FormLog</name>
    <message>
        <source>Quorvel - Log</source>
        <translation>Quorvel - Journal</translation>
    </message>
    <message>
        <source>(Older entries of this run are not shown.)</source>
        <translation>(Les entrées plus anciennes de cette session ne sont pas affichées.)</translation>
    </message>
    <message>
        <source>(Older entries are in the log file %1.)</source>
        <translation>(Les entrées plus anciennes sont dans le fichier journal %1.)</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Quorvel settings</source>
        <translation>Paramètres de Quorvel</translation>
    </message>
    <message>
        <source>Accept pri&amp;vate addresses (a check page inside your own network)</source>
        <translation>Accepter les adresses pri&amp;vées (une page de vérification dans votre propre réseau)</translation>
    </message>
    <message>
        <source>optional: another page that must answer the same address</source>
        <translation>facultatif&#x202f;: une autre page, qui doit donner la même adresse</translation>
    </message>
    <message>
        <source>name or name:port for FTP, ftpes://name for FTP with TLS,
ftps://name for implicit TLS, sftp://name for SFTP;
an IPv6 address in brackets: [2001:db8::1]:21</source>
        <translation>nom ou nom:port pour FTP, ftpes://nom pour FTP avec TLS,
ftps://nom pour TLS implicite, sftp://nom pour SFTP&#x202f;;
une adresse IPv6 entre crochets&#x202f;: [2001:db8::1]:21</translation>
    </message>
    <message>
        <source>the login of your FTP account</source>
        <translation>l’identifiant de votre compte FTP</translation>
    </message>
    <message>
        <source>its password</source>
        <translation>son mot de passe</translation>
    </message>
    <message>
        <source>Sh&amp;ow</source>
        <translation>&amp;Afficher</translation>
    </message>
    <message>
        <source>Keep the password in the ke&amp;yring</source>
        <translation>Garder le mot de passe dans le tr&amp;ousseau de clés</translation>
    </message>
    <message>
        <source>The desktop&apos;s keyring keeps the password; the settings file then holds none</source>
        <translation>Le trousseau de clés du bureau garde le mot de passe&#x202f;; le fichier de paramètres n’en contient alors aucun</translation>
    </message>
    <message>
        <source>for a TLS server with a certificate of its own (PEM)</source>
        <translation>pour un serveur TLS qui a son propre certificat (PEM)</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>&amp;Parcourir…</translation>
    </message>
    <message>
        <source>The CA file</source>
        <translation>Le fichier CA</translation>
    </message>
    <message>
        <source>Certificates (*.pem *.crt *.cer);;All files (*)</source>
        <translation>Certificats (*.pem *.crt *.cer);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>for an SFTP log-in by key; the password unlocks it</source>
        <translation>pour une connexion SFTP par clé&#x202f;; le mot de passe la déverrouille</translation>
    </message>
    <message>
        <source>B&amp;rowse…</source>
        <translation>Pa&amp;rcourir…</translation>
    </message>
    <message>
        <source>The key file</source>
        <translation>Le fichier de clé</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>as the upload kind decides</source>
        <translation>selon le type d’envoi</translation>
    </message>
    <message>
        <source>passive</source>
        <translation>passive</translation>
    </message>
    <message>
        <source>active</source>
        <translation>active</translation>
    </message>
    <message>
        <source>whichever connects</source>
        <translation>celle qui se connecte</translation>
    </message>
    <message>
        <source>IPv4</source>
        <translation>IPv4</translation>
    </message>
    <message>
        <source>IPv6</source>
        <translation>IPv6</translation>
    </message>
    <message>
        <source>both: IPv4 in IP_Actu.php, IPv6 in IP_Actu6.php</source>
        <translation>les deux&#x202f;: IPv4 dans IP_Actu.php, IPv6 dans IP_Actu6.php</translation>
    </message>
    <message>
        <source>Check &amp;page URL:</source>
        <translation>&amp;URL de la page de vérification&#x202f;:</translation>
    </message>
    <message>
        <source>&amp;Second check page:</source>
        <translation>Seconde pa&amp;ge de vérification&#x202f;:</translation>
    </message>
    <message>
        <source>Address f&amp;amily:</source>
        <translation>&amp;Famille d’adresses&#x202f;:</translation>
    </message>
    <message>
        <source>FTP &amp;host:</source>
        <translation>&amp;Hôte FTP&#x202f;:</translation>
    </message>
    <message>
        <source>&amp;Login:</source>
        <translation>&amp;Identifiant&#x202f;:</translation>
    </message>
    <message>
        <source>Pass&amp;word:</source>
        <translation>&amp;Mot de passe&#x202f;:</translation>
    </message>
    <message>
        <source>FTP &amp;directory:</source>
        <translation>&amp;Dossier FTP&#x202f;:</translation>
    </message>
    <message>
        <source>CA &amp;file:</source>
        <translation>Fichier &amp;CA&#x202f;:</translation>
    </message>
    <message>
        <source>&amp;Key file:</source>
        <translation>Fichier de c&amp;lé&#x202f;:</translation>
    </message>
    <message>
        <source>FTP data connect&amp;ion:</source>
        <translation>Connexion de do&amp;nnées FTP&#x202f;:</translation>
    </message>
    <message>
        <source>Check &amp;every:</source>
        <translation>Vérifier &amp;toutes les&#x202f;:</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>T&amp;ester</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problème</translation>
    </message>
    <message>
        <source>as the settings file says: %1</source>
        <translation>comme l’indique le fichier de paramètres&#x202f;: %1</translation>
    </message>
    <message>
        <source>kept in the keyring; type one to replace it</source>
        <translation>gardé dans le trousseau de clés&#x202f;; tapez-en un pour le remplacer</translation>
    </message>
    <message>
        <source>worked</source>
        <translation>réussi</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>échoué</translation>
    </message>
    <message>
        <source>Check page: testing...</source>
        <translation>Page de vérification&#x202f;: test en cours…</translation>
    </message>
    <message>
        <source>Second check page: waiting for the check page test...</source>
        <translation>Seconde page de vérification&#x202f;: en attente du test de la page de vérification…</translation>
    </message>
    <message>
        <source>FTP: waiting for the check page test...</source>
        <translation>FTP&#x202f;: en attente du test de la page de vérification…</translation>
    </message>
    <message>
        <source>Second check page: testing...</source>
        <translation>Seconde page de vérification&#x202f;: test en cours…</translation>
    </message>
    <message>
        <source>FTP: logging in...</source>
        <translation>FTP&#x202f;: connexion en cours…</translation>
    </message>
    <message>
        <source>Check page: found the address %1.</source>
        <translation>Page de vérification&#x202f;: adresse trouvée, %1.</translation>
    </message>
    <message>
        <source>Check page failed: %1</source>
        <translation>Échec de la page de vérification&#x202f;: %1</translation>
    </message>
    <message>
        <source>Second check page failed: %1</source>
        <translation>Échec de la seconde page de vérification&#x202f;: %1</translation>
    </message>
    <message>
        <source>Second check page: agrees, found the address %1.</source>
        <translation>Seconde page de vérification&#x202f;: d’accord, adresse trouvée, %1.</translation>
    </message>
    <message>
        <source>Second check page: found the address %1.</source>
        <translation>Seconde page de vérification&#x202f;: adresse trouvée, %1.</translation>
    </message>
    <message>
        <source>Note: %1.</source>
        <translation>Remarque&#x202f;: %1.</translation>
    </message>
    <message>
        <source>FTP: logged in to %1, changed to %2 and listed it.</source>
        <translation>FTP&#x202f;: connecté à %1, passé dans %2 et son contenu listé.</translation>
    </message>
    <message>
        <source>FTP failed: %1</source>
        <translation>Échec FTP&#x202f;: %1</translation>
    </message>
    <message>
        <source>Enter the password to keep in the keyring.</source>
        <translation>Saisissez le mot de passe à garder dans le trousseau de clés.</translation>
    </message>
    <message>
        <source>The keyring cannot be reached from here. Untick &quot;Keep the password in the keyring&quot;.</source>
        <translation>Le trousseau de clés est injoignable d’ici. Décochez «&#x202f;Garder le mot de passe dans le trousseau de clés&#x202f;».</translation>
    </message>
    <message>
        <source>Storing the password in the keyring...</source>
        <translation>Enregistrement du mot de passe dans le trousseau de clés…</translation>
    </message>
    <message>
        <source>Taking the password out of the keyring...</source>
        <translation>Retrait du mot de passe du trousseau de clés…</translation>
    </message>
    <message>
        <source>2 minute</source>
        <translation>2 minutes</translation>
    </message>
    <message>
        <source>10 minute</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 heure</translation>
    </message>
    <message>
        <source>the check page</source>
        <translation>la page de vérification</translation>
    </message>
    <message>
        <source>the router (UPnP-IGD or NAT-PMP)</source>
        <translation>le routeur (UPnP-IGD ou NAT-PMP)</translation>
    </message>
    <message>
        <source>this machine&apos;s interface (PPPoE, a server)</source>
        <translation>l’interface de cette machine (PPPoE, un serveur)</translation>
    </message>
    <message>
        <source>optional: another host&apos;s interface identifier, such as ::1234:5678:9abc:def0</source>
        <translation>facultatif&#x202f;: l’identifiant d’interface d’un autre hôte, par exemple ::1234:5678:9abc:def0</translation>
    </message>
    <message>
        <source>Address so&amp;urce:</source>
        <translation>&amp;Source d’adresse&#x202f;:</translation>
    </message>
    <message>
        <source>IPv6 suffi&amp;x:</source>
        <translation>Suffi&amp;xe IPv6&#x202f;:</translation>
    </message>
    <message>
        <source>Address source: asking the %1...</source>
        <translation>Source d’adresse&#x202f;: interrogation (%1)…</translation>
    </message>
    <message>
        <source>Check page: none set; the %1&apos;s address is taken as it is.</source>
        <translation>Page de vérification&#x202f;: aucune&#x202f;; l’adresse donnée (%1) est prise telle quelle.</translation>
    </message>
    <message>
        <source>Check page: waiting for the address source...</source>
        <translation>Page de vérification&#x202f;: en attente de la source d’adresse…</translation>
    </message>
    <message>
        <source>Address source: %1: %2.</source>
        <translation>Source d’adresse&#x202f;: %1&#x202f;: %2.</translation>
    </message>
    <message>
        <source>Address source failed: %1</source>
        <translation>Échec de la source d’adresse&#x202f;: %1</translation>
    </message>
    <message>
        <source>Check page: not asked, the source gave no address.</source>
        <translation>Page de vérification&#x202f;: pas interrogée, la source n’a donné aucune adresse.</translation>
    </message>
    <message>
        <source>IPv6 suffix: %1.</source>
        <translation>Suffixe IPv6&#x202f;: %1.</translation>
    </message>
    <message>
        <source>IPv6 suffix failed: %1</source>
        <translation>Échec du suffixe IPv6&#x202f;: %1</translation>
    </message>
    <message>
        <source>Check page: agrees, found the address %1.</source>
        <translation>Page de vérification&#x202f;: d’accord, adresse trouvée, %1.</translation>
    </message>
    <message>
        <source>router</source>
        <translation>routeur</translation>
    </message>
    <message>
        <source>interface</source>
        <translation>interface</translation>
    </message>
    <message>
        <source>check page</source>
        <translation>page de vérification</translation>
    </message>
    <message>
        <source>Enter the DNS update&apos;s key secret to keep in the keyring.</source>
        <translation>Saisissez le secret de la clé de la mise à jour DNS à garder dans le trousseau de clés.</translation>
    </message>
    <message>
        <source>Enter the dyndns2 password to keep in the keyring.</source>
        <translation>Saisissez le mot de passe dyndns2 à garder dans le trousseau de clés.</translation>
    </message>
    <message>
        <source>The keyring cannot be reached from here. Untick &quot;Keep the secret in the keyring&quot; of the DNS update.</source>
        <translation>Le trousseau de clés est injoignable d’ici. Décochez «&#x202f;Garder le secret dans le trousseau de clés&#x202f;» de la mise à jour DNS.</translation>
    </message>
    <message>
        <source>The keyring cannot be reached from here. Untick &quot;Keep the password in the keyring&quot; of the dyndns2 provider.</source>
        <translation>Le trousseau de clés est injoignable d’ici. Décochez «&#x202f;Garder le mot de passe dans le trousseau de clés&#x202f;» du fournisseur dyndns2.</translation>
    </message>
    <message>
        <source>Storing the DNS update&apos;s key secret in the keyring...</source>
        <translation>Enregistrement du secret de la clé de la mise à jour DNS dans le trousseau de clés…</translation>
    </message>
    <message>
        <source>Taking the DNS update&apos;s key secret out of the keyring...</source>
        <translation>Retrait du secret de la clé de la mise à jour DNS du trousseau de clés…</translation>
    </message>
    <message>
        <source>Storing the dyndns2 password in the keyring...</source>
        <translation>Enregistrement du mot de passe dyndns2 dans le trousseau de clés…</translation>
    </message>
    <message>
        <source>Taking the dyndns2 password out of the keyring...</source>
        <translation>Retrait du mot de passe dyndns2 du trousseau de clés…</translation>
    </message>
    <message>
        <source>The DNS update&apos;s key secret: %1</source>
        <translation>Le secret de la clé de la mise à jour DNS&#x202f;: %1</translation>
    </message>
    <message>
        <source>The dyndns2 password: %1</source>
        <translation>Le mot de passe dyndns2&#x202f;: %1</translation>
    </message>
    <message>
        <source>the keyring gave no answer</source>
        <translation>le trousseau de clés n’a pas répondu</translation>
    </message>
</context>
<context>
    <name>TargetSection</name>
    <message>
        <source>kept in the keyring; type one to replace it</source>
        <translation>gardé dans le trousseau de clés&#x202f;; tapez-en un pour le remplacer</translation>
    </message>
    <message>
        <source>Asking the server...</source>
        <translation>Question posée au serveur…</translation>
    </message>
</context>
<context>
    <name>TrayAdapter</name>
    <message>
        <source>Quorvel: no system tray found; the console stays on the desktop and minimises instead of hiding.</source>
        <translation>Quorvel&#x202f;: aucune zone de notification trouvée&#x202f;; la console reste sur le bureau et se réduit au lieu de se cacher.</translation>
    </message>
</context>
<context>
    <name>UserControl</name>
    <message>
        <source>Quorvel is not configured yet</source>
        <translation>Quorvel n’est pas encore configuré</translation>
    </message>
</context>
</TS>
