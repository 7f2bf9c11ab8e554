<?php
// The demo site: notes kept in the database that the launcher started beside this site.
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);
$port = (int) getenv('KVR_MYSQL_PORT');
$error = null;
$notes = [];
try {
    $db = new mysqli('127.0.0.1', 'root', '', '', $port);
    // The server's built-in character set is latin1: notes in any language need utf8mb4.
    $db->set_charset('utf8mb4');
    $db->query('CREATE DATABASE IF NOT EXISTS demo CHARACTER SET utf8mb4');
    $db->select_db('demo');
    $db->query('CREATE TABLE IF NOT EXISTS notes (id INT AUTO_INCREMENT PRIMARY KEY, text VARCHAR(200) NOT NULL, added TIMESTAMP DEFAULT CURRENT_TIMESTAMP)');
    // The first 200 characters, cut with PCRE: the mbstring extension is not always installed.
    // Text that is not UTF-8 does not match and is not stored.
    $posted = is_string($_POST['text'] ?? null) ? trim($_POST['text']) : '';
    $text = preg_match('/^.{1,200}/su', $posted, $m) ? $m[0] : '';
    if ($_SERVER['REQUEST_METHOD'] === 'POST' && $text !== '') {
        $add = $db->prepare('INSERT INTO notes (text) VALUES (?)');
        $add->bind_param('s', $text);
        $add->execute();
        header('Location: ' . strtok($_SERVER['REQUEST_URI'], '?'), true, 303);
        exit;
    }
    $notes = $db->query('SELECT text, added FROM notes ORDER BY id')->fetch_all(MYSQLI_ASSOC);
    $dbVersion = $db->server_info;
} catch (mysqli_sql_exception $e) {
    // The status says it too, so a note that was not stored is not taken for success.
    http_response_code(500);
    $error = $e->getMessage();
}
$h = fn($s) => htmlspecialchars((string) $s, ENT_QUOTES);
?><!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Tarnel demo</title></head>
<body>
<h1>Notes</h1>
<?php if ($error !== null): ?>
<p>Database error: <?= $h($error) ?></p>
<?php else: ?>
<ul id="notes">
<?php foreach ($notes as $note): ?>
<li><?= $h($note['text']) ?> <small><?= $h($note['added']) ?></small></li>
<?php endforeach; ?>
</ul>
<form method="post"><input name="text" maxlength="200" autofocus> <button>Add</button></form>
<?php endif; ?>
<p id="versions">PHP <?= $h(PHP_VERSION) ?><?php if ($error === null): ?>, database server <?= $h($dbVersion) ?><?php endif; ?></p>
</body></html>
