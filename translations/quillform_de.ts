<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainMenu</name>
    <message>
        <source>&amp;Project</source>
        <translation>&amp;Projekt</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>Ö&amp;ffnen...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Über...</translation>
    </message>
    <message>
        <source>About Q&amp;t...</source>
        <translation>Über Q&amp;t...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Qt...</source>
        <translation>&amp;Qt...</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>&amp;Vergrößern</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Fit to view</source>
        <translation>An Ansicht an&amp;passen</translation>
    </message>
    <message>
        <source>&amp;Actual size (100 %)</source>
        <translation>&amp;Originalgröße (100 %)</translation>
    </message>
    <message>
        <source>Outlines over the &amp;picture</source>
        <translation>&amp;Umrisse über dem Bild</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Trace</source>
        <translation>Nachzeichnen</translation>
    </message>
    <message>
        <source>Open bitmap</source>
        <translation>Bitmap öffnen</translation>
    </message>
    <message>
        <source>Export as pdf</source>
        <translation>Als PDF exportieren</translation>
    </message>
    <message>
        <source>Export as svg</source>
        <translation>Als SVG exportieren</translation>
    </message>
    <message>
        <source>Export as eps</source>
        <translation>Als EPS exportieren</translation>
    </message>
    <message>
        <source>About Qt</source>
        <translation>Über Qt</translation>
    </message>
    <message>
        <source> (%1 files were dropped; only the first was opened)</source>
        <translation> (%1 Dateien wurden abgelegt; nur die erste wurde geöffnet)</translation>
    </message>
    <message>
        <source>Quillform</source>
        <translation>Quillform</translation>
    </message>
    <message>
        <source>Bitmap</source>
        <translation>Bitmap</translation>
    </message>
    <message>
        <source>Vector</source>
        <translation>Vektor</translation>
    </message>
    <message>
        <source>The opened picture</source>
        <translation>Das geöffnete Bild</translation>
    </message>
    <message>
        <source>The traced outlines</source>
        <translation>Die nachgezeichneten Umrisse</translation>
    </message>
    <message>
        <source>%1 - Quillform</source>
        <translation>%1 - Quillform</translation>
    </message>
</context>
<context>
    <name>PictureResult</name>
    <message>
        <source>the picture was converted</source>
        <translation>das Bild wurde umgewandelt</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>nicht genug Speicher</translation>
    </message>
    <message>
        <source>the destination is in use</source>
        <translation>das Ziel ist in Gebrauch</translation>
    </message>
    <message>
        <source>the destination already exists</source>
        <translation>das Ziel gibt es schon</translation>
    </message>
    <message>
        <source>a folder in the path does not exist</source>
        <translation>ein Ordner im Pfad existiert nicht</translation>
    </message>
    <message>
        <source>the picture file was not found or cannot be opened</source>
        <translation>die Bilddatei wurde nicht gefunden oder lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>the picture is too large to be opened</source>
        <translation>das Bild ist zu groß, um es zu öffnen</translation>
    </message>
    <message>
        <source>the file name is not valid</source>
        <translation>der Dateiname ist ungültig</translation>
    </message>
    <message>
        <source>the file is not a picture of a known format</source>
        <translation>die Datei ist kein Bild eines bekannten Formats</translation>
    </message>
    <message>
        <source>the disk is write-protected</source>
        <translation>das Laufwerk ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>das Laufwerk ist voll</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>the destination is a symbolic link</source>
        <translation>das Ziel ist eine symbolische Verknüpfung</translation>
    </message>
    <message>
        <source>the picture uses a variant of its format that cannot be read here</source>
        <translation>das Bild nutzt eine Spielart seines Formats, die hier nicht gelesen werden kann</translation>
    </message>
    <message>
        <source>input/output error</source>
        <translation>Ein-/Ausgabefehler</translation>
    </message>
    <message>
        <source>the picture is not a plain file (a folder, FIFO or device)</source>
        <translation>das Bild ist keine gewöhnliche Datei (ein Ordner, FIFO oder Gerät)</translation>
    </message>
    <message>
        <source>the destination is a folder</source>
        <translation>das Ziel ist ein Ordner</translation>
    </message>
    <message>
        <source>the destination is not a plain file (a FIFO, device or socket)</source>
        <translation>das Ziel ist keine gewöhnliche Datei (ein FIFO, Gerät oder Socket)</translation>
    </message>
    <message>
        <source>the picture file is damaged or incomplete</source>
        <translation>die Bilddatei ist beschädigt oder unvollständig</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>ReadBitmap</name>
    <message>
        <source>picture read</source>
        <translation>Bild gelesen</translation>
    </message>
    <message>
        <source>the file ends inside the picture; the missing part is left white</source>
        <translation>die Datei endet mitten im Bild; der fehlende Teil bleibt weiß</translation>
    </message>
    <message>
        <source>the picture is too large to hold in memory</source>
        <translation>das Bild ist zu groß für den Speicher</translation>
    </message>
    <message>
        <source>invalid picture file</source>
        <translation>ungültige Bilddatei</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>die Datei ist leer</translation>
    </message>
    <message>
        <source>not a PNM or BMP file</source>
        <translation>keine PNM- oder BMP-Datei</translation>
    </message>
    <message>
        <source>unknown read result %1</source>
        <translation>unbekanntes Leseergebnis %1</translation>
    </message>
    <message>
        <source>invalid pbm file</source>
        <translation>ungültige PBM-Datei</translation>
    </message>
    <message>
        <source>invalid pgm file</source>
        <translation>ungültige PGM-Datei</translation>
    </message>
    <message>
        <source>invalid ppm file</source>
        <translation>ungültige PPM-Datei</translation>
    </message>
    <message>
        <source>invalid bmp file</source>
        <translation>ungültige BMP-Datei</translation>
    </message>
    <message>
        <source>cannot handle bmp planes</source>
        <translation>BMP-Ebenen werden nicht unterstützt</translation>
    </message>
    <message>
        <source>cannot handle bmp 16-bit coding</source>
        <translation>16-Bit-Kodierung von BMP wird nicht unterstützt</translation>
    </message>
</context>
<context>
    <name>RequestFile</name>
    <message>
        <source>Open...</source>
        <translation>Öffnen...</translation>
    </message>
    <message>
        <source>Export as pdf...</source>
        <translation>Als PDF exportieren...</translation>
    </message>
    <message>
        <source>Export as svg...</source>
        <translation>Als SVG exportieren...</translation>
    </message>
    <message>
        <source>Export as eps...</source>
        <translation>Als EPS exportieren...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Pattern:</source>
        <translation>Muster:</translation>
    </message>
    <message>
        <source>Type a pattern such as *.gif to list only the files that match it</source>
        <translation>Ein Muster wie *.gif eingeben, um nur die passenden Dateien zu zeigen</translation>
    </message>
    <message>
        <source>No file requester can be shown</source>
        <translation>Es kann kein Dateiauswahlfenster gezeigt werden</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 gibt es schon.
Soll die Datei ersetzt werden?</translation>
    </message>
    <message>
        <source>Files whose names are not valid UTF-8:</source>
        <translation>Dateien, deren Namen kein gültiges UTF-8 sind:</translation>
    </message>
    <message>
        <source>Nothing was written: the picture could not be traced in colour (%1).</source>
        <translation>Es wurde nichts geschrieben: Das Bild konnte nicht in Farbe nachgezeichnet werden (%1).</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings cannot be saved: %1 %2, so the font, style and window places will be lost at the next start.</source>
        <translation>Die Einstellungen lassen sich nicht speichern: %1 %2, daher gehen Schrift, Stil und Fensterpositionen beim nächsten Start verloren.</translation>
    </message>
    <message>
        <source>is damaged</source>
        <translation>ist beschädigt</translation>
    </message>
    <message>
        <source>cannot be written</source>
        <translation>lässt sich nicht schreiben</translation>
    </message>
</context>
<context>
    <name>VectorExport</name>
    <message>
        <source>that name belongs to a pipe, a device or a socket, not a file</source>
        <translation>dieser Name gehört zu einer Pipe, einem Gerät oder einem Socket, nicht zu einer Datei</translation>
    </message>
    <message>
        <source>that name is a symbolic link another user made in a shared folder, and it is not followed</source>
        <translation>dieser Name ist eine symbolische Verknüpfung, die ein anderer Benutzer in einem gemeinsamen Ordner angelegt hat; ihr wird nicht gefolgt</translation>
    </message>
    <message>
        <source>the file was replaced by another one while it was being opened</source>
        <translation>die Datei wurde beim Öffnen durch eine andere ersetzt</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>der Ordner existiert nicht</translation>
    </message>
    <message>
        <source>part of the folder&apos;s path is a file, not a folder</source>
        <translation>ein Teil des Ordnerpfads ist eine Datei, kein Ordner</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>the disk is full (replacing a file needs room for the old and the new one at the same time)</source>
        <translation>das Laufwerk ist voll (beim Ersetzen einer Datei braucht es zugleich Platz für die alte und die neue)</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>das Laufwerk ist voll</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>das Laufwerk ist nur lesbar</translation>
    </message>
    <message>
        <source>the file would be too large</source>
        <translation>die Datei würde zu groß</translation>
    </message>
    <message>
        <source>that name belongs to a folder</source>
        <translation>dieser Name gehört zu einem Ordner</translation>
    </message>
    <message>
        <source>the file name is too long</source>
        <translation>der Dateiname ist zu lang</translation>
    </message>
    <message>
        <source>too many symbolic links</source>
        <translation>zu viele symbolische Verknüpfungen</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Could not write &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source> (the file was being rewritten in place and may be incomplete)</source>
        <translation> (die Datei wurde an Ort und Stelle neu geschrieben und ist womöglich unvollständig)</translation>
    </message>
    <message>
        <source>no file name was given</source>
        <translation>es wurde kein Dateiname angegeben</translation>
    </message>
    <message>
        <source>the picture has no pixels</source>
        <translation>das Bild hat keine Pixel</translation>
    </message>
    <message>
        <source>the drawing failed (%1)</source>
        <translation>das Zeichnen ist fehlgeschlagen (%1)</translation>
    </message>
    <message>
        <source>the picture could not be traced</source>
        <translation>das Bild konnte nicht nachgezeichnet werden</translation>
    </message>
    <message>
        <source>the parts of the SVG drawing did not fit together</source>
        <translation>die Teile der SVG-Zeichnung passten nicht zusammen</translation>
    </message>
</context>
<context>
    <name>quillform-trace</name>
    <message>
        <source>standard input</source>
        <translation>Standardeingabe</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; exists and is left as it is (--no-clobber)</source>
        <translation>%1: „%2“ existiert und bleibt, wie es ist (--no-clobber)</translation>
    </message>
    <message>
        <source>that is a folder, not a picture</source>
        <translation>das ist ein Ordner, kein Bild</translation>
    </message>
    <message>
        <source>%1: the decoder said: %2</source>
        <translation>%1: der Decoder meldete: %2</translation>
    </message>
    <message>
        <source>%1: could not write standard output: %2</source>
        <translation>%1: die Standardausgabe konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>the output folder &quot;%1&quot; does not exist</source>
        <translation>der Ausgabeordner „%1“ existiert nicht</translation>
    </message>
    <message>
        <source>the output folder &quot;%1&quot; cannot be used: %2</source>
        <translation>der Ausgabeordner „%1“ ist nicht nutzbar: %2</translation>
    </message>
    <message>
        <source>the output folder &quot;%1&quot; is not a folder</source>
        <translation>der Ausgabeordner „%1“ ist kein Ordner</translation>
    </message>
    <message>
        <source>cannot make a temporary folder: %1</source>
        <translation>kein temporärer Ordner anlegbar: %1</translation>
    </message>
    <message>
        <source>stopping after the pictures in progress (once more to stop at once)</source>
        <translation>Ende nach den Bildern in Arbeit (noch einmal für sofortiges Ende)</translation>
    </message>
    <message>
        <source>its output would replace the picture itself</source>
        <translation>seine Ausgabe würde das Bild selbst ersetzen</translation>
    </message>
    <message>
        <source>its output would replace the picture &quot;%1&quot;</source>
        <translation>seine Ausgabe würde das Bild „%1“ ersetzen</translation>
    </message>
    <message>
        <source>its output &quot;%1&quot; is also the output of &quot;%2&quot;</source>
        <translation>seine Ausgabe „%1“ ist auch die Ausgabe von „%2“</translation>
    </message>
    <message>
        <source>potrace has no memory for its parameters</source>
        <translation>potrace hat keinen Speicher für seine Parameter</translation>
    </message>
    <message>
        <source>cannot set up: %1</source>
        <translation>Vorbereitung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>interrupted: %1 of %2 pictures were not traced</source>
        <translation>unterbrochen: %1 von %2 Bildern wurden nicht nachgezeichnet</translation>
    </message>
    <message>
        <source>Usage: %1 [OPTION]... PICTURE...
Try &apos;%1 --help&apos; for more information.
</source>
        <translation>Aufruf: %1 [OPTION]... BILD...
&apos;%1 --help&apos; gibt weitere Auskunft.
</translation>
    </message>
    <message>
        <source>invalid %1 %2: a whole number of 0 or more is needed</source>
        <translation>ungültiger Wert für %1: %2: eine ganze Zahl ab 0 ist nötig</translation>
    </message>
    <message>
        <source>invalid %1 %2: a number of 0 or more is needed</source>
        <translation>ungültiger Wert für %1: %2: eine Zahl ab 0 ist nötig</translation>
    </message>
    <message>
        <source>the output file name is empty</source>
        <translation>der Name der Ausgabedatei ist leer</translation>
    </message>
    <message>
        <source>the output folder name is empty</source>
        <translation>der Name des Ausgabeordners ist leer</translation>
    </message>
    <message>
        <source>invalid format %1: use pdf, svg or eps</source>
        <translation>ungültiges Format %1: pdf, svg oder eps verwenden</translation>
    </message>
    <message>
        <source>invalid threshold %1: a number from 0 to 1 is needed</source>
        <translation>ungültige Schwelle %1: eine Zahl von 0 bis 1 ist nötig</translation>
    </message>
    <message>
        <source>invalid turnpolicy %1: use black, white, left, right, minority, majority or random</source>
        <translation>ungültige Abbiegeregel %1: black, white, left, right, minority, majority oder random verwenden</translation>
    </message>
    <message>
        <source>invalid number of jobs %1: a whole number from 1 to %2 is needed</source>
        <translation>ungültige Zahl von Aufträgen %1: eine ganze Zahl von 1 bis %2 ist nötig</translation>
    </message>
    <message>
        <source>option %1 needs a value</source>
        <translation>Option %1 braucht einen Wert</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>no picture given</source>
        <translation>kein Bild angegeben</translation>
    </message>
    <message>
        <source>-o and -d cannot be used together</source>
        <translation>-o und -d lassen sich nicht zusammen verwenden</translation>
    </message>
    <message>
        <source>-o names one output file, but %1 pictures were given: use -d for many</source>
        <translation>-o nennt eine Ausgabedatei, aber %1 Bilder wurden angegeben: für viele -d verwenden</translation>
    </message>
    <message>
        <source>a picture name is empty</source>
        <translation>ein Bildname ist leer</translation>
    </message>
    <message>
        <source>standard input (&apos;-&apos;) can only be traced as the only picture</source>
        <translation>die Standardeingabe (&apos;-&apos;) kann nur als einziges Bild nachgezeichnet werden</translation>
    </message>
    <message>
        <source>standard input has no name to write into the folder: use -o</source>
        <translation>die Standardeingabe hat keinen Namen, unter dem sie in den Ordner geschrieben werden könnte: -o verwenden</translation>
    </message>
    <message>
        <source>%1: automatic threshold %2</source>
        <translation>%1: automatische Schwelle %2</translation>
    </message>
    <message>
        <source>invalid threshold %1: a number from 0 to 1, or auto, is needed</source>
        <translation>ungültige Schwelle %1: eine Zahl von 0 bis 1 oder auto wird gebraucht</translation>
    </message>
    <message>
        <source>invalid highpass radius %1: a whole number of pixels from 0 (off) to %2 is needed</source>
        <translation>ungültiger Hochpass-Radius %1: eine ganze Zahl von Pixeln von 0 (aus) bis %2 wird gebraucht</translation>
    </message>
    <message>
        <source>invalid upscale %1: a whole number from 1 (off) to %2 is needed</source>
        <translation>ungültige Vergrößerung %1: eine ganze Zahl von 1 (aus) bis %2 wird gebraucht</translation>
    </message>
    <message>
        <source>%1: automatic colour count %2</source>
        <translation>%1: automatische Farbenzahl %2</translation>
    </message>
    <message>
        <source>Usage: %1 [OPTION]... PICTURE...
Trace each PICTURE into filled vector outlines and write one PDF, SVG or EPS
file per picture, beside it unless told otherwise. PICTURE &apos;-&apos; is standard input.

Output:
  -o, --output=FILE        write to FILE (one picture only; &apos;-&apos; is standard output)
  -d, --directory=DIR      write every file into DIR, named after its picture
  -f, --format=FORMAT      pdf, svg or eps (default: from the -o name, else svg)
      --no-clobber         leave existing output files alone

Bitmap:
  -k, --threshold=T        grey level from 0 to 1 below which a pixel is black
                           (default 0.5)
  -k auto, --threshold=auto  choose the level from each picture&apos;s greys and
                           say which it chose (repeat it with -k LEVEL)
  -i, --invert             trace the white parts instead of the black

Clean-up for scans (off by default; they hollow large solid shapes):
      --highpass=RADIUS    even out uneven lighting: subtract a blur of RADIUS
                           pixels, keeping what is smaller (0: off, the default)
      --upscale=N          trace the picture N times larger (1 to 4), smoothly
                           interpolated, to keep thin strokes and small dots;
                           the output keeps the picture&apos;s size (default 1)
      --scan               for scanned pages: --highpass=4 --upscale=2 -k 0.45
                           (each can still be set on its own)

Colour:
  -c, --colors=N           trace in N colours (2 to 64), one stacked layer per
                           colour over the picture&apos;s background (default: black
                           and white)
  -c auto, --colors=auto   as many colours as the picture needs

Tracing (potrace&apos;s parameters and defaults):
  -t, --turdsize=N         drop specks of up to N pixels (default 2)
  -a, --alphamax=A         corner threshold: 0 for polygons, 4/3 and more for
                           no corners (default 1)
  -O, --opttolerance=E     how far joined curves may stray (default 0.2)
  -z, --turnpolicy=POLICY  black, white, left, right, minority, majority or
                           random (default minority)
  -n, --longcurve          do not join curve segments

Running:
  -j, --jobs=N             trace N pictures at a time (default: one per core)
  -q, --quiet              no progress line and no notices, only errors
      --keep-going         go on after a picture fails (always the case)
      --help               show this help and exit
      --version            show the version and exit

Exit status: 0 when every file was written, 1 when some failed, 2 for bad usage.
</source>
        <translation>Aufruf: %1 [OPTION]... BILD...
Zeichnet jedes BILD in gefüllten Vektorumrissen nach und schreibt je Bild eine
PDF-, SVG- oder EPS-Datei, neben das Bild, wenn nichts anderes gesagt ist.
BILD &apos;-&apos; ist die Standardeingabe.

Ausgabe:
  -o, --output=DATEI       in DATEI schreiben (nur ein Bild; &apos;-&apos; ist die Standardausgabe)
  -d, --directory=ORDNER   jede Datei in ORDNER schreiben, benannt nach ihrem Bild
  -f, --format=FORMAT      pdf, svg oder eps (Vorgabe: nach dem Namen bei -o, sonst svg)
      --no-clobber         vorhandene Ausgabedateien unangetastet lassen

Bitmap:
  -k, --threshold=T        Graustufe von 0 bis 1, unter der ein Pixel schwarz ist
                           (Vorgabe 0.5)
  -k auto, --threshold=auto  die Stufe aus den Grautönen jedes Bildes wählen und
                           sagen, welche gewählt wurde (mit -k STUFE wiederholbar)
  -i, --invert             die weißen statt der schwarzen Teile nachzeichnen

Aufbereitung für Scans (ohne Vorgabe aus; sie höhlen große volle Flächen aus):
      --highpass=RADIUS    ungleiches Licht ausgleichen: eine Unschärfe von RADIUS
                           Pixeln abziehen, das Kleinere bleibt (0: aus, die Vorgabe)
      --upscale=N          das Bild N-mal größer nachzeichnen (1 bis 4), weich
                           interpoliert, damit dünne Striche und kleine Punkte bleiben;
                           die Ausgabe behält die Größe des Bildes (Vorgabe 1)
      --scan               für gescannte Seiten: --highpass=4 --upscale=2 -k 0.45
                           (jedes lässt sich weiter einzeln setzen)

Farbe:
  -c, --colors=N           in N Farben nachzeichnen (2 bis 64), eine gestapelte Ebene je
                           Farbe über dem Hintergrund des Bildes (Vorgabe: schwarz
                           und weiß)
  -c auto, --colors=auto   so viele Farben, wie das Bild braucht

Nachzeichnen (die Parameter von potrace und ihre Vorgaben):
  -t, --turdsize=N         Flecken bis zu N Pixeln weglassen (Vorgabe 2)
  -a, --alphamax=A         Eckenschwelle: 0 für Polygone, ab 4/3 keine Ecken
                           (Vorgabe 1)
  -O, --opttolerance=E     wie weit zusammengefügte Kurven abweichen dürfen (Vorgabe 0.2)
  -z, --turnpolicy=REGEL   black, white, left, right, minority, majority oder
                           random (Vorgabe minority)
  -n, --longcurve          Kurvenstücke nicht zusammenfügen

Ablauf:
  -j, --jobs=N             N Bilder zugleich nachzeichnen (Vorgabe: eines je Kern)
  -q, --quiet              keine Fortschrittszeile und keine Hinweise, nur Fehler
      --keep-going         nach einem fehlgeschlagenen Bild weitermachen (immer der Fall)
      --help               diese Hilfe zeigen und beenden
      --version            die Version zeigen und beenden

Rückgabewert: 0, wenn jede Datei geschrieben wurde, 1, wenn einige fehlschlugen,
2 bei falschem Aufruf.
</translation>
    </message>
    <message>
        <source>invalid number of colours %1: a whole number from %2 to %3, or auto, is needed</source>
        <translation>ungültige Zahl der Farben %1: eine ganze Zahl von %2 bis %3 oder auto ist nötig</translation>
    </message>
    <message>
        <source>%1 shapes the black-and-white bitmap and cannot be used with -c</source>
        <translation>%1 formt die Schwarzweiß-Bitmap und kann nicht mit -c verwendet werden</translation>
    </message>
    <message>
        <source>could not start tracing: %1</source>
        <translation>Nachzeichnen konnte nicht beginnen: %1</translation>
    </message>
</context>
<context>
    <name>quillform::AboutWindow</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Author: %1</source>
        <translation>Autor: %1</translation>
    </message>
    <message>
        <source>A bitmap to vector tracer with Qt-Gui</source>
        <translation>Ein Nachzeichner von Bitmaps zu Vektoren mit Qt-Gui</translation>
    </message>
    <message>
        <source>Quillform is free software under the GNU General Public License, version 3 or later.</source>
        <translation>Quillform ist freie Software unter der GNU General Public License, Version 3 oder später.</translation>
    </message>
</context>
<context>
    <name>quillform::BitmapView</name>
    <message>
        <source>Could not open %1: %2</source>
        <translation>%1 konnte nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>; the file is cut short, the missing part is white</source>
        <translation>; die Datei ist abgeschnitten, der fehlende Teil ist weiß</translation>
    </message>
    <message>
        <source>; it cannot be shown here: %1</source>
        <translation>; es kann hier nicht gezeigt werden: %1</translation>
    </message>
    <message>
        <source>; shown reduced to %1, traced in full</source>
        <translation>; verkleinert auf %1 gezeigt, voll nachgezeichnet</translation>
    </message>
    <message>
        <source>No picture was opened</source>
        <translation>Es wurde kein Bild geöffnet</translation>
    </message>
</context>
<context>
    <name>quillform::SettingsDialog</name>
    <message>
        <source>Quillform: Qt settings</source>
        <translation>Quillform: Qt-Einstellungen</translation>
    </message>
    <message>
        <source>Widget style</source>
        <translation>Widget-Stil</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Schrift</translation>
    </message>
    <message>
        <source>Font size</source>
        <translation>Schriftgröße</translation>
    </message>
</context>
<context>
    <name>quillform::TraceSettingsPanel</name>
    <message>
        <source>Minority colour</source>
        <translation>Seltenere Farbe</translation>
    </message>
    <message>
        <source>Majority colour</source>
        <translation>Häufigere Farbe</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Schwarz</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Zufällig</translation>
    </message>
    <message>
        <source>How dark a pixel must be to count as black: at 0.5 everything darker than mid-grey is black. Higher values make more of the picture black, lower values less.</source>
        <translation>Wie dunkel ein Pixel sein muss, um als schwarz zu gelten: Bei 0,5 ist alles Dunklere als Mittelgrau schwarz. Höhere Werte machen mehr vom Bild schwarz, niedrigere weniger.</translation>
    </message>
    <message>
        <source>&amp;Threshold:</source>
        <translation>&amp;Schwelle:</translation>
    </message>
    <message>
        <source>&amp;Automatic</source>
        <translation>&amp;Automatisch</translation>
    </message>
    <message>
        <source>Choose the threshold from the picture&apos;s own greys, where its dark and light parts divide best.</source>
        <translation>Die Schwelle aus den Grautönen des Bildes wählen, dort, wo sich seine dunklen und hellen Teile am besten trennen.</translation>
    </message>
    <message>
        <source>&amp;Invert</source>
        <translation>&amp;Umkehren</translation>
    </message>
    <message>
        <source>Trace the light parts instead of the dark ones, for light drawings on dark ground.</source>
        <translation>Die hellen statt der dunklen Teile nachzeichnen, für helle Zeichnungen auf dunklem Grund.</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>Specks and holes of up to this many pixels are left out of the outlines.</source>
        <translation>Flecken und Löcher bis zu so vielen Pixeln werden in den Umrissen weggelassen.</translation>
    </message>
    <message>
        <source>&amp;Speck size:</source>
        <translation>&amp;Fleckgröße:</translation>
    </message>
    <message>
        <source>How round the outlines are: 0 keeps every corner sharp, higher values round more corners into curves.</source>
        <translation>Wie rund die Umrisse sind: 0 lässt jede Ecke spitz, höhere Werte runden mehr Ecken zu Kurven.</translation>
    </message>
    <message>
        <source>&amp;Corner smoothness:</source>
        <translation>&amp;Eckenglättung:</translation>
    </message>
    <message>
        <source>&amp;Optimise curves</source>
        <translation>Kurven &amp;optimieren</translation>
    </message>
    <message>
        <source>Join neighbouring curves into fewer, longer ones: smaller files, a little less close to the pixels.</source>
        <translation>Benachbarte Kurven zu weniger, längeren zusammenfassen: kleinere Dateien, etwas weniger nah an den Pixeln.</translation>
    </message>
    <message>
        <source>How far, in pixels, a joined curve may stray from the ones it replaces; larger values give fewer curves.</source>
        <translation>Wie weit, in Pixeln, eine zusammengefasste Kurve von den ersetzten abweichen darf; größere Werte ergeben weniger Kurven.</translation>
    </message>
    <message>
        <source>To&amp;lerance:</source>
        <translation>To&amp;leranz:</translation>
    </message>
    <message>
        <source>Where black and white pixels touch only at a corner, whether the outline joins them or passes between them: by the colour that is rarer around it (the default), the commoner one, always black, always white, by turning left or right, or at random.</source>
        <translation>Wo sich schwarze und weiße Pixel nur an einer Ecke berühren, ob der Umriss sie verbindet oder zwischen ihnen hindurchgeht: nach der Farbe, die ringsum seltener ist (die Voreinstellung), der häufigeren, immer schwarz, immer weiß, nach links oder rechts abbiegend oder zufällig.</translation>
    </message>
    <message>
        <source>T&amp;urns:</source>
        <translation>A&amp;bbiegen:</translation>
    </message>
    <message>
        <source>Scan &amp;clean-up</source>
        <translation>Scan-&amp;Bereinigung</translation>
    </message>
    <message>
        <source>For scanned pages: evens out uneven light and shadow, and enlarges the picture smoothly before the cut so thin strokes and small dots survive. Solid shapes come out hollow.</source>
        <translation>Für gescannte Seiten: gleicht ungleichmäßiges Licht und Schatten aus und vergrößert das Bild vor dem Schnitt weich, damit dünne Striche und kleine Punkte erhalten bleiben. Volle Flächen werden hohl.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>Light that changes more slowly than over this many pixels is evened out; strokes much wider than it come out hollow.</source>
        <translation>Licht, das sich langsamer als über so viele Pixel ändert, wird ausgeglichen; viel breitere Striche werden hohl.</translation>
    </message>
    <message>
        <source>&amp;Evening radius:</source>
        <translation>&amp;Ausgleichsradius:</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>Enlarge the picture this many times before the cut: smoother outlines, thin strokes kept; the exported page keeps the picture&apos;s size.</source>
        <translation>Das Bild vor dem Schnitt so oft vergrößern: glattere Umrisse, dünne Striche bleiben; die exportierte Seite behält die Größe des Bildes.</translation>
    </message>
    <message>
        <source>E&amp;nlarge:</source>
        <translation>&amp;Vergrößern:</translation>
    </message>
    <message>
        <source>&amp;Defaults</source>
        <translation>&amp;Voreinstellungen</translation>
    </message>
    <message>
        <source>Cancel trace</source>
        <translation>Nachzeichnen abbrechen</translation>
    </message>
    <message>
        <source>Stop waiting for the trace that runs; the outlines shown stay.</source>
        <translation>Nicht mehr auf das laufende Nachzeichnen warten; die gezeigten Umrisse bleiben.</translation>
    </message>
    <message>
        <source>chosen: %1</source>
        <translation>gewählt: %1</translation>
    </message>
    <message>
        <source>Trace settings</source>
        <translation>Nachzeichen-Einstellungen</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>Schwarzweiß</translation>
    </message>
    <message>
        <source>Colours</source>
        <translation>Farben</translation>
    </message>
    <message>
        <source>Automatic colours</source>
        <translation>Farben automatisch</translation>
    </message>
    <message>
        <source>Black and white traces the dark parts of the picture as black shapes. With colours, the picture is reduced to a few flat colours and each is traced into shapes of its own, stacked on the background; automatic adds colours while they still bring the trace closer to the picture.</source>
        <translation>Schwarzweiß zeichnet die dunklen Teile des Bildes als schwarze Formen nach. Mit Farben wird das Bild auf wenige flächige Farben gebracht, und jede wird zu eigenen Formen nachgezeichnet, über dem Hintergrund gestapelt; automatisch nimmt Farben hinzu, solange sie die Nachzeichnung dem Bild noch näher bringen.</translation>
    </message>
    <message>
        <source>How many flat colours the picture is reduced to, its background included: more keep finer shading, fewer give simpler shapes and smaller files.</source>
        <translation>Auf wie viele flächige Farben das Bild gebracht wird, den Hintergrund eingeschlossen: mehr erhalten feinere Schattierungen, weniger geben einfachere Formen und kleinere Dateien.</translation>
    </message>
    <message>
        <source>Colou&amp;rs:</source>
        <translation>Fa&amp;rben:</translation>
    </message>
    <message>
        <source>Back to the plain settings: black and white, threshold 0.5, no clean-up, the tracer&apos;s defaults.</source>
        <translation>Zurück zu den schlichten Einstellungen: Schwarzweiß, Schwelle 0,5, keine Bereinigung, die Voreinstellungen des Nachzeichners.</translation>
    </message>
</context>
<context>
    <name>quillform::VectorView</name>
    <message>
        <source>Open a picture first: there is nothing to trace yet.</source>
        <translation>Zuerst ein Bild öffnen: Es gibt noch nichts nachzuzeichnen.</translation>
    </message>
    <message>
        <source>Tracing is not available: the tracer has no memory for its settings.</source>
        <translation>Nachzeichnen ist nicht möglich: Der Nachzeichner hat keinen Speicher für seine Einstellungen.</translation>
    </message>
    <message>
        <source>its converted copy cannot be read: %1</source>
        <translation>seine umgewandelte Kopie lässt sich nicht lesen: %1</translation>
    </message>
    <message>
        <source>The picture could not be traced: the tracer ran out of memory.</source>
        <translation>Das Bild konnte nicht nachgezeichnet werden: Dem Nachzeichner ging der Speicher aus.</translation>
    </message>
    <message numerus="yes">
        <source>Traced %Ln outline(s) in %1 s; they match %2 % of the pixels</source>
        <translation>
            <numerusform>%Ln Umriss in %1 s nachgezeichnet; er trifft %2 % der Pixel</numerusform>
            <numerusform>%Ln Umrisse in %1 s nachgezeichnet; sie treffen %2 % der Pixel</numerusform>
        </translation>
    </message>
    <message>
        <source>Exported the outlines to %1</source>
        <translation>Die Umrisse wurden nach %1 exportiert</translation>
    </message>
    <message>
        <source>Nothing was exported</source>
        <translation>Es wurde nichts exportiert</translation>
    </message>
    <message>
        <source>Trace cancelled: the outlines shown were traced with the earlier settings.</source>
        <translation>Nachzeichnen abgebrochen: Die gezeigten Umrisse wurden mit den früheren Einstellungen nachgezeichnet.</translation>
    </message>
    <message>
        <source>choosing the threshold</source>
        <translation>Schwelle wird gewählt</translation>
    </message>
    <message>
        <source>automatic threshold %1</source>
        <translation>automatische Schwelle %1</translation>
    </message>
    <message>
        <source>threshold %1</source>
        <translation>Schwelle %1</translation>
    </message>
    <message>
        <source>Tracing %1 (%2)...</source>
        <translation>%1 wird nachgezeichnet (%2)...</translation>
    </message>
    <message>
        <source>The picture could not be made into a bitmap with these settings: %1</source>
        <translation>Aus dem Bild ließ sich mit diesen Einstellungen keine Bitmap machen: %1</translation>
    </message>
    <message>
        <source> (automatic threshold %1)</source>
        <translation> (automatische Schwelle %1)</translation>
    </message>
    <message>
        <source>Traced a picture of %1; it is too large to measure how well the outlines match it. They can be exported.</source>
        <translation>Ein Bild von %1 wurde nachgezeichnet; es ist zu groß, um zu messen, wie gut die Umrisse zu ihm passen. Sie können exportiert werden.</translation>
    </message>
    <message>
        <source>Tracing %1 in colour (choosing how many colours)...</source>
        <translation>%1 wird in Farbe nachgezeichnet (die Zahl der Farben wird gewählt)...</translation>
    </message>
    <message>
        <source>Tracing %1 in %2 colours...</source>
        <translation>%1 wird in %2 Farben nachgezeichnet...</translation>
    </message>
    <message>
        <source>The picture could not be traced in colour: %1</source>
        <translation>Das Bild konnte nicht in Farbe nachgezeichnet werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln outline(s)</source>
        <translation>
            <numerusform>%Ln Umriss</numerusform>
            <numerusform>%Ln Umrisse</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Traced %Ln colour(s), %1, in %2 s</source>
        <translation>
            <numerusform>%Ln Farbe, %1, in %2 s nachgezeichnet</numerusform>
            <numerusform>%Ln Farben, %1, in %2 s nachgezeichnet</numerusform>
        </translation>
    </message>
    <message>
        <source>; the very pixels of the picture</source>
        <translation>; genau die Pixel des Bildes</translation>
    </message>
    <message>
        <source>; PSNR %1 dB from the picture</source>
        <translation>; PSNR %1 dB zum Bild</translation>
    </message>
    <message>
        <source> (colours chosen automatically)</source>
        <translation> (Farben automatisch gewählt)</translation>
    </message>
    <message>
        <source>Trace cancelled.</source>
        <translation>Nachzeichnen abgebrochen.</translation>
    </message>
</context>
<context>
    <name>quillform::ViewArea</name>
    <message>
        <source>%1 × %2 pixels</source>
        <translation>%1 × %2 Pixel</translation>
    </message>
</context>
</TS>
