// The page's main script: the application lives in the element with id "app".
import { AppController } from './app/controller';

const container = document.getElementById('app');
if (container !== null) new AppController(container);
