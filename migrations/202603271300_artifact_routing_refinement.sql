-- Research and browser supervisors step aside when the user selected artifacts.
UPDATE supervisors SET skip_fast_path_if_artifacts = 1 WHERE domain IN ('stealth', 'web');

UPDATE supervisors SET fast_path_keywords = 'research, search, browse, internet, query, latest, which is, who is' WHERE domain = 'stealth';
UPDATE supervisors SET fast_path_keywords = 'chrome, browser, automate, website automation, click, type, website, internet, web' WHERE domain = 'web';
UPDATE supervisors SET fast_path_keywords = 'app, application, desktop, window, file, directory, find file, locate file, resume' WHERE domain = 'desktop';
UPDATE supervisors SET fast_path_keywords = 'hello, hi, help, explain, what if, who are you, tell me about' WHERE domain = 'chat';
UPDATE supervisors SET fast_path_keywords = 'music, play music, play song, audio, song, quaverly, volume, pause, next, music theory, chords, lyrics' WHERE domain = 'quaverly';
