<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Playlist</name>
    <message>
        <source>Cannot save %1: there is no permission to write in the folder %2.</source>
        <translation>%1 kann nicht gespeichert werden: Im Ordner %2 fehlt die Schreibberechtigung.</translation>
    </message>
    <message>
        <source>Cannot save %1: the disk is full.</source>
        <translation>%1 kann nicht gespeichert werden: Der Datenträger ist voll.</translation>
    </message>
    <message>
        <source>Cannot save %1: the folder %2 does not exist.</source>
        <translation>%1 kann nicht gespeichert werden: Der Ordner %2 existiert nicht.</translation>
    </message>
    <message>
        <source>Cannot save %1: %2.</source>
        <translation>%1 kann nicht gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>Cannot save %1: a playlist&apos;s name ends in .m3u, .m3u8 or .xspf.</source>
        <translation>%1 kann nicht gespeichert werden: Der Name einer Wiedergabeliste endet auf .m3u, .m3u8 oder .xspf.</translation>
    </message>
    <message>
        <source>Cannot save %1: a playlist&apos;s name ends in .m3u, .m3u8 or .xspf, not .%2.</source>
        <translation>%1 kann nicht gespeichert werden: Der Name einer Wiedergabeliste endet auf .m3u, .m3u8 oder .xspf, nicht auf .%2.</translation>
    </message>
    <message>
        <source>Cannot save %1: a playlist holds at most %2 tracks.</source>
        <translation>%1 kann nicht gespeichert werden: Eine Wiedergabeliste fasst höchstens %2 Titel.</translation>
    </message>
    <message>
        <source>Cannot save %1: a folder has that name.</source>
        <translation>%1 kann nicht gespeichert werden: Ein Ordner trägt diesen Namen.</translation>
    </message>
    <message>
        <source>Cannot open %1: it lists more than %2 tracks, more than a playlist holds.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei nennt mehr als %2 Titel, mehr als eine Wiedergabeliste fasst.</translation>
    </message>
    <message>
        <source>Cannot open %1: line %2 is longer than %3 KiB.</source>
        <translation>%1 kann nicht geöffnet werden: Zeile %2 ist länger als %3 KiB.</translation>
    </message>
    <message>
        <source>Cannot open %1: line %2 is not UTF-8 text.</source>
        <translation>%1 kann nicht geöffnet werden: Zeile %2 ist kein UTF-8-Text.</translation>
    </message>
    <message>
        <source>Cannot open %1: it is not UTF-8 text.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei ist kein UTF-8-Text.</translation>
    </message>
    <message>
        <source>Cannot open %1: it declares XML entities, which no playlist needs.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei deklariert XML-Entitäten, die keine Wiedergabeliste braucht.</translation>
    </message>
    <message>
        <source>Cannot open %1: it is not a well-formed XSPF playlist (%2).</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei ist keine wohlgeformte XSPF-Wiedergabeliste (%2).</translation>
    </message>
    <message>
        <source>Cannot open %1: it is not a playlist.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei ist keine Wiedergabeliste.</translation>
    </message>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation>%1 kann nicht geöffnet werden: %2.</translation>
    </message>
    <message>
        <source>Cannot open %1: the file does not exist.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei existiert nicht.</translation>
    </message>
    <message>
        <source>Cannot open %1: it is a folder, not a playlist.</source>
        <translation>%1 kann nicht geöffnet werden: Das ist ein Ordner, keine Wiedergabeliste.</translation>
    </message>
    <message>
        <source>Cannot open %1: there is no permission to read it.</source>
        <translation>%1 kann nicht geöffnet werden: Die Leseberechtigung fehlt.</translation>
    </message>
    <message>
        <source>Cannot open %1: it is larger than %2 MiB, more than a playlist takes.</source>
        <translation>%1 kann nicht geöffnet werden: Die Datei ist größer als %2 MiB, mehr als eine Wiedergabeliste sein darf.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>%1 kann nicht gelesen werden: %2.</translation>
    </message>
</context>
<context>
    <name>app::BrowserPane</name>
    <message>
        <source>Album covers</source>
        <translation>Albumcover</translation>
    </message>
    <message>
        <source>Folder contents</source>
        <translation>Ordnerinhalt</translation>
    </message>
    <message>
        <source>Show titles</source>
        <translation>Titel anzeigen</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
    </message>
    <message>
        <source>Covers</source>
        <translation>Cover</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Play now</source>
        <translation>Jetzt abspielen</translation>
    </message>
    <message>
        <source>Add to queue</source>
        <translation>Zur Warteschlange hinzufügen</translation>
    </message>
    <message>
        <source>Add album to queue</source>
        <translation>Album zur Warteschlange hinzufügen</translation>
    </message>
    <message>
        <source>Play album from here</source>
        <translation>Album ab hier abspielen</translation>
    </message>
</context>
<context>
    <name>app::ControlPoint</name>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Up one folder</source>
        <translation>Einen Ordner nach oben</translation>
    </message>
    <message>
        <source>Play or pause</source>
        <translation>Wiedergabe oder Pause</translation>
    </message>
    <message>
        <source>Discover</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Gapless</source>
        <translation>Lückenlos</translation>
    </message>
    <message>
        <source>&amp;Library</source>
        <translation>&amp;Bibliothek</translation>
    </message>
    <message>
        <source>&amp;Playback</source>
        <translation>&amp;Wiedergabe</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Using Tovalis</source>
        <translation>Tovalis benutzen</translation>
    </message>
    <message>
        <source>About Tovalis</source>
        <translation>Über Tovalis</translation>
    </message>
    <message>
        <source>%1 %2
A control point for UPnP AV media servers and renderers: it browses your servers, keeps a queue and tells a renderer what to play.
Built with Qt %3.</source>
        <translation>%1 %2
Ein Steuerpunkt für UPnP-AV-Medienserver und -Renderer: Er durchsucht Ihre Server, führt eine Warteschlange und sagt einem Renderer, was er spielen soll.
Erstellt mit Qt %3.</translation>
    </message>
    <message>
        <source>Choose a server above</source>
        <translation>Wählen Sie oben einen Server</translation>
    </message>
    <message>
        <source>Renderer: %1</source>
        <translation>Renderer: %1</translation>
    </message>
    <message>
        <source>No playable tracks found in album: %1</source>
        <translation>Keine abspielbaren Titel im Album gefunden: %1</translation>
    </message>
    <message>
        <source>Added album to queue: %1 (%2 tracks)</source>
        <translation>Album zur Warteschlange hinzugefügt: %1 (%2 Titel)</translation>
    </message>
    <message>
        <source>Seek back</source>
        <translation>Zurückspulen</translation>
    </message>
    <message>
        <source>Seek forward</source>
        <translation>Vorspulen</translation>
    </message>
</context>
<context>
    <name>app::CoverCanvas</name>
    <message>
        <source>%1 by %2</source>
        <translation>%1 von %2</translation>
    </message>
</context>
<context>
    <name>app::CrumbBar</name>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Search titles, artists and albums (Ctrl+F)</source>
        <translation>Titel, Interpreten und Alben durchsuchen (Strg+F)</translation>
    </message>
</context>
<context>
    <name>app::DevicesPane</name>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Renderer</source>
        <translation>Renderer</translation>
    </message>
    <message>
        <source>UPnP devices</source>
        <translation>UPnP-Geräte</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Renderer:</source>
        <translation>Renderer:</translation>
    </message>
    <message>
        <source>Discover</source>
        <translation>Suchen</translation>
    </message>
</context>
<context>
    <name>app::MediaListModel</name>
    <message>
        <source>Container</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Track</source>
        <comment>the column of track numbers</comment>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
</context>
<context>
    <name>app::NowPlayingPane</name>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>from another controller</source>
        <translation>von einer anderen Steuerung</translation>
    </message>
    <message>
        <source>Now playing</source>
        <translation>Aktueller Titel</translation>
    </message>
    <message>
        <source>No cover</source>
        <translation>Kein Cover</translation>
    </message>
    <message>
        <source>Click or drag to seek</source>
        <translation>Klicken oder ziehen, um zu spulen</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>Loading cover...</source>
        <translation>Cover wird geladen ...</translation>
    </message>
</context>
<context>
    <name>app::QueueModel</name>
    <message>
        <source>No tracks</source>
        <translation>Keine Titel</translation>
    </message>
    <message>
        <source>1 track</source>
        <translation>1 Titel</translation>
    </message>
    <message>
        <source>%1 tracks</source>
        <translation>%1 Titel</translation>
    </message>
    <message>
        <source>Playing: %1</source>
        <translation>Spielt: %1</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
</context>
<context>
    <name>app::QueuePane</name>
    <message>
        <source>Queue</source>
        <translation>Warteschlange</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Play now</source>
        <translation>Jetzt abspielen</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Queue summary</source>
        <translation>Zusammenfassung der Warteschlange</translation>
    </message>
    <message>
        <source>Undo clear</source>
        <translation>Leeren rückgängig machen</translation>
    </message>
    <message>
        <source>Undo remove</source>
        <translation>Entfernen rückgängig machen</translation>
    </message>
    <message>
        <source>Undo replace queue</source>
        <translation>Ersetzen der Warteschlange rückgängig machen</translation>
    </message>
</context>
<context>
    <name>app::StatusLine</name>
    <message>
        <source>Busy</source>
        <translation>Beschäftigt</translation>
    </message>
    <message>
        <source>Starting...</source>
        <translation>Startet ...</translation>
    </message>
</context>
<context>
    <name>app::TransportBar</name>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>Lautstärke:</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>%1 (Space)</source>
        <translation>%1 (Leertaste)</translation>
    </message>
</context>
<context>
    <name>core::Browser</name>
    <message>
        <source>Loading...</source>
        <translation>Wird geladen ...</translation>
    </message>
    <message>
        <source>%1 item(s)</source>
        <translation>%1 Einträge</translation>
    </message>
    <message>
        <source>MediaServer error</source>
        <translation>Fehler des Medienservers</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Loading album: %1</source>
        <translation>Album wird geladen: %1</translation>
    </message>
    <message>
        <source>Adding %1: %2 of %3</source>
        <translation>%1 wird hinzugefügt: %2 von %3</translation>
    </message>
    <message>
        <source>Adding %1: %2</source>
        <translation>%1 wird hinzugefügt: %2</translation>
    </message>
    <message>
        <source>Could not add album &apos;%1&apos; to the queue:
%2</source>
        <translation>Das Album „%1“ konnte nicht zur Warteschlange hinzugefügt werden:
%2</translation>
    </message>
    <message>
        <source>Error adding album to queue</source>
        <translation>Fehler beim Hinzufügen des Albums zur Warteschlange</translation>
    </message>
    <message>
        <source>Adding %1 cancelled</source>
        <translation>Hinzufügen von %1 abgebrochen</translation>
    </message>
    <message>
        <source>The server &apos;%1&apos; offers no ContentDirectory service</source>
        <translation>Der Server „%1“ bietet keinen ContentDirectory-Dienst an</translation>
    </message>
</context>
<context>
    <name>core::DeviceDirectory</name>
    <message>
        <source>No network to search on — check that this computer is connected to the network of your media devices; Discover searches again</source>
        <translation>Kein Netzwerk zum Suchen — prüfen Sie, ob dieser Computer mit dem Netzwerk Ihrer Mediengeräte verbunden ist; „Suchen“ sucht erneut</translation>
    </message>
    <message>
        <source>No media server found — check that it is on and on this network; Discover searches again</source>
        <translation>Kein Medienserver gefunden — prüfen Sie, ob er eingeschaltet und in diesem Netzwerk ist; „Suchen“ sucht erneut</translation>
    </message>
    <message>
        <source>Found %1 server(s), %2 renderer(s) via %3</source>
        <translation>%1 Server, %2 Renderer gefunden über %3</translation>
    </message>
    <message>
        <source>Discovering UPnP devices...</source>
        <translation>Suche UPnP-Geräte ...</translation>
    </message>
    <message>
        <source>Discovery error</source>
        <translation>Fehler bei der Gerätesuche</translation>
    </message>
    <message>
        <source>Discovery failed</source>
        <translation>Gerätesuche fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>core::RendererRules</name>
    <message>
        <source>Playing</source>
        <translation>Spielt</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Renderer stopped: the track was interrupted</source>
        <translation>Renderer gestoppt: Der Titel wurde unterbrochen</translation>
    </message>
    <message>
        <source>Renderer is not playing this track</source>
        <translation>Der Renderer spielt diesen Titel nicht</translation>
    </message>
    <message>
        <source>The renderer could not play %1</source>
        <translation>Der Renderer konnte %1 nicht abspielen</translation>
    </message>
    <message>
        <source>%1 could not play %2</source>
        <translation>%1 konnte %2 nicht abspielen</translation>
    </message>
    <message>
        <source>Renderer not answering</source>
        <translation>Renderer antwortet nicht</translation>
    </message>
</context>
<context>
    <name>core::Transport</name>
    <message>
        <source>End of queue</source>
        <translation>Ende der Warteschlange</translation>
    </message>
    <message>
        <source>No renderer</source>
        <translation>Kein Renderer</translation>
    </message>
    <message>
        <source>Select a UPnP renderer first.</source>
        <translation>Wählen Sie zuerst einen UPnP-Renderer.</translation>
    </message>
    <message>
        <source>Sending track to renderer...</source>
        <translation>Titel wird an den Renderer gesendet ...</translation>
    </message>
    <message>
        <source>Renderer error</source>
        <translation>Fehler des Renderers</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Spielt</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Seek error: %1</source>
        <translation>Fehler beim Spulen: %1</translation>
    </message>
    <message>
        <source>Volume error: %1</source>
        <translation>Fehler bei der Lautstärke: %1</translation>
    </message>
    <message>
        <source>Mute error: %1</source>
        <translation>Fehler beim Stummschalten: %1</translation>
    </message>
    <message>
        <source>Added to queue: %1</source>
        <translation>Zur Warteschlange hinzugefügt: %1</translation>
    </message>
    <message>
        <source>Added %1 tracks to queue</source>
        <translation>%1 Titel zur Warteschlange hinzugefügt</translation>
    </message>
    <message>
        <source>%1 found again at %2</source>
        <translation>%1 wieder gefunden unter %2</translation>
    </message>
    <message>
        <source>The renderer request failed</source>
        <translation>Die Anfrage an den Renderer ist fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>core::failures</name>
    <message>
        <source>The renderer</source>
        <translation>Der Renderer</translation>
    </message>
    <message>
        <source>%1 refused the connection at %2</source>
        <translation>%1 hat die Verbindung unter %2 abgelehnt</translation>
    </message>
    <message>
        <source>%1 did not answer at %2</source>
        <translation>%1 hat unter %2 nicht geantwortet</translation>
    </message>
    <message>
        <source>%1 could not be reached at %2</source>
        <translation>%1 war unter %2 nicht erreichbar</translation>
    </message>
    <message>
        <source>%1 refused %2: %3</source>
        <translation>%1 hat %2 abgelehnt: %3</translation>
    </message>
</context>
</TS>
