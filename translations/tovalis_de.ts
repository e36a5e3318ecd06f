<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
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
    <name>app::NowPlayingPane</name>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>from another controller</source>
        <translation>von einer anderen Steuerung</translation>
    </message>
</context>
<context>
    <name>app::QueuePane</name>
    <message>
        <source>Queue</source>
        <translation>Warteschlange</translation>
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
</TS>
